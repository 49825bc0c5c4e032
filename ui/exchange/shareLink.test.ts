// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import {
  decodeShareFragment,
  encodeShareFragment,
  fromBase64Url,
  gunzip,
  MAX_SHARED_BYTES,
  parseShareFragment,
  SHARED_TOO_LARGE,
  shareLink,
  toBase64Url,
} from './shareLink';

describe('share links', () => {
  const text = 'Trip ✈️ — مرحبا\nline two';

  it('round-trips a plain link without asking for a passphrase', async () => {
    const fragment = await encodeShareFragment(text);
    expect(fragment).toMatch(/^s=u\.[A-Za-z0-9_-]+$/);
    const link = shareLink('http://127.0.0.1:5173/app/?x=1#old', fragment);
    const parsed = parseShareFragment(new URL(link).hash);
    expect(
      await decodeShareFragment(parsed!, () => {
        throw new Error('asked');
      }),
    ).toBe(text);
  });

  it('opens an encrypted link only with the right passphrase', async () => {
    const derive = vi.spyOn(crypto.subtle, 'deriveKey');
    const parsed = parseShareFragment('#' + (await encodeShareFragment(text, 'correct horse')))!;
    expect((derive.mock.calls[0][0] as Pbkdf2Params).iterations).toBe(600_000);
    derive.mockRestore();
    expect(parsed.mode).toBe('k');
    expect(await decodeShareFragment(parsed, () => 'correct horse')).toBe(text);
    await expect(decodeShareFragment(parsed, () => 'wrong')).rejects.toThrow();
    expect(await decodeShareFragment(parsed, () => null)).toBeNull();
    expect(await decodeShareFragment(parsed, () => '')).toBeNull();
  }, 60_000); // three key derivations of 600,000 rounds each

  // Links made before the count went up to 600,000 name mode "e" and 120,000 iterations.
  it('still opens a link sealed with 120,000 iterations', async () => {
    const salt = new Uint8Array(16).fill(7);
    const iv = new Uint8Array(12).fill(9);
    const base = await crypto.subtle.importKey('raw', new TextEncoder().encode('old pass'), 'PBKDF2', false, [
      'deriveKey',
    ]);
    const key = await crypto.subtle.deriveKey(
      { name: 'PBKDF2', hash: 'SHA-256', salt, iterations: 120_000 },
      base,
      { name: 'AES-GCM', length: 256 },
      false,
      ['encrypt'],
    );
    const packed = new Uint8Array(
      await new Response(new Blob([text]).stream().pipeThrough(new CompressionStream('gzip'))).arrayBuffer(),
    );
    const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, packed));
    const payload = new Uint8Array([...salt, ...iv, ...sealed]);
    expect(await decodeShareFragment({ mode: 'e', payload: toBase64Url(payload) }, () => 'old pass')).toBe(text);
  }, 30_000);

  it('stops unpacking past the cap and says why', async () => {
    const bomb = new Uint8Array(
      await new Response(
        new Blob([new Uint8Array(MAX_SHARED_BYTES * 4)]).stream().pipeThrough(new CompressionStream('gzip')),
      ).arrayBuffer(),
    );
    expect(bomb.length).toBeLessThan(100_000);
    await expect(gunzip(bomb)).rejects.toThrow(SHARED_TOO_LARGE);
    expect((await gunzip(bomb, MAX_SHARED_BYTES * 4)).length).toBe(MAX_SHARED_BYTES * 4);
  }, 30_000); // 32 MB packed and unpacked

  it.each([['#s=x.abc'], ['#s=u.'], ['#q=u.abc'], ['#s=u.a b'], ['']])('ignores the fragment %j', (hash) => {
    expect(parseShareFragment(hash)).toBeNull();
  });

  it('encodes base64url without padding', () => {
    const bytes = new Uint8Array([251, 255, 191, 0]);
    expect(toBase64Url(bytes)).toBe('-_-_AA');
    expect(Array.from(fromBase64Url('-_-_AA'))).toEqual(Array.from(bytes));
  });
});

describe('a share link that unpacks to more than a note can be', () => {
  it('is refused instead of filling the memory', async () => {
    const fragment = await encodeShareFragment('a'.repeat(MAX_SHARED_BYTES + 1));
    expect(fragment.length).toBeLessThan(40_000);
    await expect(decodeShareFragment(parseShareFragment('#' + fragment)!, () => null)).rejects.toThrow('too large');
  }, 30_000); // 8 MB packed and unpacked
});
