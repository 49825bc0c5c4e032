import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  callHost,
  hostApi,
  isInHost,
  NOT_IN_HOST,
  onNotesChanged,
  subscribeHostEvent,
  type HostInvoke,
  type HostListen,
} from './bridge';

afterEach(() => {
  delete window.__KAVRO_HOST__;
});

function installHost(invoke = vi.fn<HostInvoke>(async () => null), listen?: HostListen) {
  window.__KAVRO_HOST__ = { invoke, event: listen ? { listen } : undefined };
  return invoke;
}

describe('in a plain browser', () => {
  it('is not in the host, fails every call with the desktop-only text, and subscriptions are inert', async () => {
    expect(isInHost()).toBe(false);
    await expect(hostApi.listNotes()).rejects.toThrow(NOT_IN_HOST);
    await expect(callHost('get_workspace')).rejects.toThrow('This action is only available in the Kavro desktop app.');
    const off = onNotesChanged(() => {});
    expect(() => off()).not.toThrow();
  });
});

describe('inside the host', () => {
  it('sends each method as its command with exactly its arguments', async () => {
    const invoke = installHost();
    await hostApi.getWorkspace();
    await hostApi.connectMcp('claude');
    await hostApi.writeNote('a/B.md', 'text');
    const expected = { size: 4, mtimeNs: '1700000000123456789', ctimeNs: '1700000000123456789', ino: '42' };
    await hostApi.writeNote('a/B.md', 'text', { expected, exclusive: true });
    await hostApi.renameNote('A.md', 'B.md');
    expect(invoke.mock.calls).toEqual([
      ['get_workspace'],
      ['connect_mcp', { client: 'claude' }],
      ['write_note', { path: 'a/B.md', content: 'text' }],
      ['write_note', { path: 'a/B.md', content: 'text', expected, exclusive: true }],
      ['rename_note', { from: 'A.md', to: 'B.md' }],
    ]);
  });

  it('passes the host rejection text through unchanged', async () => {
    installHost(vi.fn<HostInvoke>(async () => Promise.reject('Invalid note path')));
    await expect(hostApi.deleteNote('../x.md')).rejects.toBe('Invalid note path');
  });

  it('searches with limit 8 unless given and parses the text; a non-JSON answer fails', async () => {
    const invoke = installHost(vi.fn<HostInvoke>(async () => '{"results":[{"path":"a.md","score":1}]}'));
    const res = await hostApi.searchNotes('plan');
    await hostApi.searchNotes('plan', 3);
    expect(res.results[0].path).toBe('a.md');
    expect(invoke.mock.calls).toEqual([
      ['search_notes', { query: 'plan', limit: 8 }],
      ['search_notes', { query: 'plan', limit: 3 }],
    ]);
    installHost(vi.fn<HostInvoke>(async () => 'not json'));
    await expect(hostApi.searchNotes('plan')).rejects.toThrow(SyntaxError);
  });

  it('asks list_notes for what changed since a cursor, and for a page at a time', async () => {
    const invoke = vi.fn<HostInvoke>(async () => ({ notes: [], vanished: [] }));
    installHost(invoke);
    await hostApi.listChanges({ 'a.md': null });
    await hostApi.listChanges({}, 'c:1');
    await hostApi.listChanges({}, undefined, { limit: 300 });
    await hostApi.listChanges({}, undefined, { limit: 300, after: 'x.md' });
    await hostApi.listChangesSince('c:2', { 'mine.md': null });
    expect(invoke.mock.calls).toEqual([
      ['list_notes', { known: { 'a.md': null } }],
      ['list_notes', { known: {}, since: 'c:1' }],
      ['list_notes', { known: {}, limit: 300 }],
      ['list_notes', { known: {}, limit: 300, after: 'x.md' }],
      ['list_notes', { known: { 'mine.md': null }, since: 'c:2', partial: true }],
    ]);
  });

  it('calls the handler with no arguments and stops after unsubscribe', async () => {
    const handlers = new Map<string, (e: unknown) => void>();
    const unlisten = vi.fn((name: string) => handlers.delete(name));
    installHost(undefined, async (name, h) => {
      handlers.set(name, h);
      return () => unlisten(name);
    });
    const handler = vi.fn();
    const off = subscribeHostEvent('notes-changed', handler);
    await vi.waitFor(() => expect(handlers.has('notes-changed')).toBe(true));
    handlers.get('notes-changed')!({ payload: 1 });
    expect(handler).toHaveBeenCalledWith();
    off();
    expect(unlisten).toHaveBeenCalledTimes(1);
    expect(handlers.size).toBe(0);
  });

  it('leaves no listener behind when unsubscribed before registration completes', async () => {
    let confirm!: () => void;
    const unlisten = vi.fn();
    installHost(undefined, (_name, _h) => new Promise((ok) => (confirm = () => ok(unlisten))));
    const off = subscribeHostEvent('quick-capture', () => {});
    off();
    await vi.waitFor(() => expect(confirm).toBeTypeOf('function'));
    confirm();
    await vi.waitFor(() => expect(unlisten).toHaveBeenCalledTimes(1));
  });

  it('swallows a failed registration', async () => {
    const failing = vi.fn<HostListen>(async () => Promise.reject(new Error('no')));
    installHost(undefined, failing);
    const off = subscribeHostEvent('notes-changed', () => {});
    await vi.waitFor(() => expect(failing).toHaveBeenCalled());
    expect(() => off()).not.toThrow();
  });
});
