import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installAutomationHook, storeSettling, whenSettled, type Settling } from './automation';
import { DesktopSync, type DesktopSyncHost } from './desktopSync';
import { freshDb, readyStore } from './test-helpers';

/** Resolves `p` into a flag that can be read while time is held still. */
function track(p: Promise<unknown>): { done: boolean } {
  const state = { done: false };
  void p.then(() => (state.done = true));
  return state;
}

describe('whenSettled', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] }));
  afterEach(() => vi.useRealTimers());

  it('waits for the persist pass a change armed, and for its database write', async () => {
    const db = freshDb();
    const store = await readyStore({ db });
    const { id } = store.newFile();
    store.updateContent(id, 'typed');
    const wait = track(whenSettled([storeSettling(store)]));
    await vi.advanceTimersByTimeAsync(450);
    expect(wait.done).toBe(false);
    await vi.advanceTimersByTimeAsync(100);
    await vi.waitFor(() => expect(wait.done).toBe(true));
    expect((await db.get<{ content: string }>('files', id))?.content).toBe('typed');
  });

  it('waits for the file write the desktop sync holds back for its pause', async () => {
    const written: string[] = [];
    let release = () => {};
    const host: DesktopSyncHost = {
      listNotes: async () => [],
      writeNote: (path, content) =>
        new Promise((ok) => {
          release = () => {
            written.push(`${path}: ${content}`);
            ok(null);
          };
        }),
      deleteNote: async () => null,
      renameNote: async () => null,
      onNotesChanged: () => () => {},
    };
    const store = await readyStore();
    const sync = new DesktopSync(store, { host }).start();
    await vi.waitFor(() => expect(sync.busy()).toBe(false));
    const { id } = store.newFile();
    store.updateContent(id, 'Plan');
    const wait = track(whenSettled([sync]));
    await vi.advanceTimersByTimeAsync(300);
    expect(wait.done).toBe(false);
    await vi.advanceTimersByTimeAsync(400);
    expect(written).toEqual([]);
    expect(wait.done).toBe(false);
    release();
    await vi.advanceTimersByTimeAsync(20);
    await vi.waitFor(() => expect(wait.done).toBe(true));
    expect(written).toEqual(['Plan.md: Plan']);
    sync.stop();
  });

  it('looks again when settling one part gave another work', async () => {
    const log: string[] = [];
    let bBusy = false;
    const a: Settling = {
      busy: () => false,
      settled: async () => {
        log.push('a settled');
        if (log.length === 1) bBusy = true;
      },
    };
    const b: Settling = {
      busy: () => bBusy,
      settled: async () => void log.push('b settled'),
    };
    const wait = track(whenSettled([a, b]));
    await vi.advanceTimersByTimeAsync(50);
    expect(wait.done).toBe(false);
    bBusy = false;
    await vi.advanceTimersByTimeAsync(20);
    expect(wait.done).toBe(true);
    expect(log).toEqual(['a settled', 'b settled', 'a settled', 'b settled']);
  });
});

describe('the automation hook', () => {
  afterEach(() => {
    delete window.__KAVRO_AUTOMATION__;
    vi.unstubAllGlobals();
  });

  it('is on the window only in a session driven by automation', () => {
    installAutomationHook();
    expect(window.__KAVRO_AUTOMATION__).toBeUndefined();
    vi.stubGlobal('navigator', { ...navigator, webdriver: true });
    installAutomationHook();
    expect(typeof window.__KAVRO_AUTOMATION__?.persisted).toBe('function');
  });
});
