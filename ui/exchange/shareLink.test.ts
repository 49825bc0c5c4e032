// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { MAX_SHARED_BYTES, decodeShareFragment, encodeShareFragment, fromBase64Url, parseShareFragment, shareLink, toBase64Url } from './shareLink';

describe('share links', () => {
  const text = 'Trip ✈️ — مرحبا\nline two';

  it('round-trips a plain link without asking for a passphrase', async () => {
    const fragment = await encodeShareFragment(text);
    expect(fragment).toMatch(/^s=u\.[A-Za-z0-9_-]+$/);
    const link = shareLink('http://127.0.0.1:5173/app/?x=1#old', fragment);
    const parsed = parseShareFragment(new URL(link).hash);
    expect(await decodeShareFragment(parsed!, () => { throw new Error('asked'); })).toBe(text);
  });

  it('opens an encrypted link only with the right passphrase', async () => {
    const parsed = parseShareFragment('#' + (await encodeShareFragment(text, 'correct horse')))!;
    expect(parsed.mode).toBe('e');
    expect(await decodeShareFragment(parsed, () => 'correct horse')).toBe(text);
    await expect(decodeShareFragment(parsed, () => 'wrong')).rejects.toThrow();
    expect(await decodeShareFragment(parsed, () => null)).toBeNull();
    expect(await decodeShareFragment(parsed, () => '')).toBeNull();
  });

  it.each([['#s=x.abc'], ['#s=u.'], ['#q=u.abc'], ['']])('ignores the fragment %j', (hash) => {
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
  });
});
