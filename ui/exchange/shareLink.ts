/**
 * Share links carry the note itself in the address fragment: "#s=u.<payload>" for
 * plain gzip, "#s=e.<payload>" for salt ‖ IV ‖ AES-GCM ciphertext keyed by PBKDF2.
 */
const SALT_BYTES = 16;
const IV_BYTES = 12;
const ITERATIONS = 120_000;

export function toBase64Url(bytes: Uint8Array): string {
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export function fromBase64Url(text: string): Uint8Array {
  const b64 = text.replace(/-/g, '+').replace(/_/g, '/');
  const bin = atob(b64 + '='.repeat((4 - (b64.length % 4)) % 4));
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

/** The largest note a share link may unpack to: a small link must not fill the memory. */
export const MAX_SHARED_BYTES = 8 * 1024 * 1024;

async function pipe(bytes: Uint8Array, stream: CompressionStream | DecompressionStream, limit = Infinity): Promise<Uint8Array> {
  const source = new ReadableStream<Uint8Array>({
    start(c) {
      c.enqueue(bytes);
      c.close();
    },
  });
  const reader = source.pipeThrough(stream as unknown as ReadableWritablePair<Uint8Array, Uint8Array>).getReader();
  const parts: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) {
      await reader.cancel();
      throw new Error('The shared note is too large.');
    }
    parts.push(value);
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

async function gzip(bytes: Uint8Array): Promise<Uint8Array> {
  return typeof CompressionStream === 'function' ? pipe(bytes, new CompressionStream('gzip')) : bytes;
}

async function gunzip(bytes: Uint8Array): Promise<Uint8Array> {
  return typeof DecompressionStream === 'function' ? pipe(bytes, new DecompressionStream('gzip'), MAX_SHARED_BYTES) : bytes;
}

async function deriveKey(passphrase: string, salt: Uint8Array): Promise<CryptoKey> {
  const base = await crypto.subtle.importKey('raw', new TextEncoder().encode(passphrase), 'PBKDF2', false, ['deriveKey']);
  return crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt: salt as BufferSource, iterations: ITERATIONS },
    base,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

/** The fragment for a note's text: "s=u.…" without a passphrase, "s=e.…" with one. */
export async function encodeShareFragment(text: string, passphrase = ''): Promise<string> {
  const packed = await gzip(new TextEncoder().encode(text));
  if (!passphrase) return `s=u.${toBase64Url(packed)}`;
  const salt = crypto.getRandomValues(new Uint8Array(SALT_BYTES));
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const key = await deriveKey(passphrase, salt);
  const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv: iv as BufferSource }, key, packed as BufferSource));
  const payload = new Uint8Array(SALT_BYTES + IV_BYTES + sealed.length);
  payload.set(salt, 0);
  payload.set(iv, SALT_BYTES);
  payload.set(sealed, SALT_BYTES + IV_BYTES);
  return `s=e.${toBase64Url(payload)}`;
}

/** The current page's address with its fragment replaced by the share fragment. */
export function shareLink(pageHref: string, fragment: string): string {
  const url = new URL(pageHref);
  url.hash = fragment;
  return url.toString();
}

export type ShareFragment = { mode: 'u' | 'e'; payload: string };

/** Reads "#s=<mode>.<payload>"; nothing when the fragment is not a share link. */
export function parseShareFragment(hash: string): ShareFragment | null {
  const m = /^#?s=([ue])\.(.+)$/.exec(hash);
  return m ? { mode: m[1] as 'u' | 'e', payload: m[2] } : null;
}

/**
 * The note text of a share fragment. `askPassphrase` is asked for encrypted links;
 * a cancelled or empty answer gives null. Bad data or a wrong passphrase throws.
 */
export async function decodeShareFragment(
  fragment: ShareFragment,
  askPassphrase: () => string | null | Promise<string | null>,
): Promise<string | null> {
  let bytes = fromBase64Url(fragment.payload);
  if (fragment.mode === 'e') {
    const passphrase = await askPassphrase();
    if (!passphrase) return null;
    if (bytes.length < SALT_BYTES + IV_BYTES + 16) throw new Error('The shared note is damaged.');
    const key = await deriveKey(passphrase, bytes.subarray(0, SALT_BYTES));
    const iv = bytes.subarray(SALT_BYTES, SALT_BYTES + IV_BYTES);
    bytes = new Uint8Array(
      await crypto.subtle.decrypt({ name: 'AES-GCM', iv: iv as BufferSource }, key, bytes.subarray(SALT_BYTES + IV_BYTES) as BufferSource),
    );
  }
  return new TextDecoder('utf-8', { fatal: true }).decode(await gunzip(bytes));
}
