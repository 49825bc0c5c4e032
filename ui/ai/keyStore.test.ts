import { afterEach, describe, expect, it, vi } from 'vitest';
import { keyPlace, moveKeyIntoKeyring, NO_KEYRING_WARNING, resolveKey, storeKey } from './keyStore';
import { streamCompletion } from './providers';
import type { AiSettings } from '../storage/types';

/** A host bridge whose keyring holds `stored`, or rejects like a missing keyring service. */
function fakeHost(running = true) {
  const calls: [string, unknown][] = [];
  let stored = '';
  window.__KAVRO_HOST__ = {
    invoke: async (command: string, args?: Record<string, unknown>) => {
      calls.push([command, args]);
      if (!running) throw 'The system keyring could not be reached: no service';
      if (command === 'get_ai_key') return stored;
      if (command === 'set_ai_key') stored = String(args?.key);
      return null;
    },
  };
  return { calls, stored: () => stored };
}

const ai = (over: Partial<AiSettings> = {}): AiSettings => ({ provider: 'anthropic', apiKey: '', model: '', ...over });

afterEach(() => {
  delete window.__KAVRO_HOST__;
  vi.unstubAllGlobals();
});

describe('the key inside the host', () => {
  it('goes into the keyring, leaving the settings without it, and a request asks the host for it', async () => {
    const host = fakeHost();
    const fields = await storeKey('sk-ring');
    expect(fields).toEqual({ apiKey: '', keyInKeyring: true });
    expect(host.stored()).toBe('sk-ring');

    const sent: Record<string, string>[] = [];
    vi.stubGlobal('fetch', async (_url: string, init: RequestInit) => {
      sent.push(init.headers as Record<string, string>);
      return new Response('data: {"type":"content_block_delta","delta":{"text":"ok"}}\n');
    });
    const tokens: string[] = [];
    await streamCompletion({ config: ai(fields), system: 's', prompt: 'p', onToken: (t) => tokens.push(t) });
    expect([sent[0]['x-api-key'], tokens]).toEqual(['sk-ring', ['ok']]);
    expect(host.calls.map((c) => c[0])).toEqual(['set_ai_key', 'get_ai_key']);
  });

  it('stays in the settings, with a warning in the dialog, when no keyring service runs', async () => {
    fakeHost(false);
    expect(await storeKey('sk-page')).toEqual({ apiKey: 'sk-page', keyInKeyring: false });
    expect(await keyPlace(ai({ apiKey: 'sk-page' }))).toEqual({
      key: 'sk-page',
      place: { keyring: false, warning: NO_KEYRING_WARNING },
    });
    await expect(resolveKey(ai({ keyInKeyring: true }))).rejects.toBe(
      'The system keyring could not be reached: no service',
    );
  });

  it('moves a key kept in the settings by earlier versions into the keyring, once', async () => {
    const host = fakeHost();
    let settings = ai({ apiKey: 'sk-old' });
    await moveKeyIntoKeyring(
      () => settings,
      (next) => (settings = next),
    );
    expect(settings).toEqual(ai({ apiKey: '', keyInKeyring: true }));
    expect(host.stored()).toBe('sk-old');
    await moveKeyIntoKeyring(
      () => settings,
      (next) => (settings = next),
    );
    expect(host.calls.filter((c) => c[0] === 'set_ai_key')).toHaveLength(1);
  });

  it('is kept in the settings in a plain browser, where no host is asked', async () => {
    expect(await storeKey('sk-browser')).toEqual({ apiKey: 'sk-browser', keyInKeyring: false });
    expect(await resolveKey(ai({ apiKey: 'sk-browser' }))).toBe('sk-browser');
    expect(await keyPlace(ai({ apiKey: 'sk-browser' }))).toEqual({
      key: 'sk-browser',
      place: { keyring: false, warning: null },
    });
  });
});
