/**
 * Share links carry the note itself in the address fragment: "#s=u.<payload>" for
 * plain gzip, "#s=k.<payload>" for salt ‖ IV ‖ AES-GCM ciphertext keyed by PBKDF2-SHA-256
 * with 600,000 iterations. Links of mode "e" (120,000 iterations) still open. The mode
 * letter fixes the count, so a link cannot make the page derive keys for ever.
 */
import { readCapped } from '../storage/readCapped';

const SALT_BYTES = 16;
const IV_BYTES = 12;
const ITERATIONS = { e: 120_000, k: 600_000 } as const;
type SealedMode = keyof typeof ITERATIONS;
const NEW_SEALED_MODE: SealedMode = 'k';

/** The largest note a share link may unpack to: a small link must not fill the memory. */
export const MAX_SHARED_BYTES = 8 * 1024 * 1024;
export const SHARED_TOO_LARGE = 'This shared note is too large to open (more than 8 MB).';

/** A link refused for what it holds rather than for bad data or a wrong passphrase. */
export class ShareLinkRefused extends Error {}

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

function through(bytes: Uint8Array, stream: CompressionStream | DecompressionStream): ReadableStream<Uint8Array> {
  const source = new ReadableStream<Uint8Array>({
    start(c) {
      c.enqueue(bytes);
      c.close();
    },
  });
  return source.pipeThrough(stream as unknown as ReadableWritablePair<Uint8Array, Uint8Array>);
}

async function gzip(bytes: Uint8Array): Promise<Uint8Array> {
  if (typeof CompressionStream !== 'function') return bytes;
  return new Uint8Array(await new Response(through(bytes, new CompressionStream('gzip'))).arrayBuffer());
}

/** Unpacks at most `limit` bytes; stops reading and refuses as soon as there is more. */
export async function gunzip(bytes: Uint8Array, limit = MAX_SHARED_BYTES): Promise<Uint8Array> {
  if (typeof DecompressionStream !== 'function') {
    if (bytes.length > limit) throw new ShareLinkRefused(SHARED_TOO_LARGE);
    return bytes;
  }
  const out = await readCapped(through(bytes, new DecompressionStream('gzip')), limit);
  if (!out) throw new ShareLinkRefused(SHARED_TOO_LARGE);
  return out;
}

async function deriveKey(passphrase: string, salt: Uint8Array, iterations: number): Promise<CryptoKey> {
  const base = await crypto.subtle.importKey('raw', new TextEncoder().encode(passphrase), 'PBKDF2', false, [
    'deriveKey',
  ]);
  return crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt: salt as BufferSource, iterations },
    base,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

/** The fragment for a note's text: "s=u.…" without a passphrase, "s=k.…" with one. */
export async function encodeShareFragment(text: string, passphrase = ''): Promise<string> {
  const packed = await gzip(new TextEncoder().encode(text));
  if (!passphrase) return `s=u.${toBase64Url(packed)}`;
  const salt = crypto.getRandomValues(new Uint8Array(SALT_BYTES));
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const key = await deriveKey(passphrase, salt, ITERATIONS[NEW_SEALED_MODE]);
  const sealed = new Uint8Array(
    await crypto.subtle.encrypt({ name: 'AES-GCM', iv: iv as BufferSource }, key, packed as BufferSource),
  );
  const payload = new Uint8Array(SALT_BYTES + IV_BYTES + sealed.length);
  payload.set(salt, 0);
  payload.set(iv, SALT_BYTES);
  payload.set(sealed, SALT_BYTES + IV_BYTES);
  return `s=${NEW_SEALED_MODE}.${toBase64Url(payload)}`;
}

/** The current page's address with its fragment replaced by the share fragment. */
export function shareLink(pageHref: string, fragment: string): string {
  const url = new URL(pageHref);
  url.hash = fragment;
  return url.toString();
}

export type ShareFragment = { mode: 'u' | SealedMode; payload: string };

/** Reads "#s=<mode>.<payload>"; nothing when the fragment is not a share link. */
export function parseShareFragment(hash: string): ShareFragment | null {
  const m = /^#?s=([uek])\.([A-Za-z0-9_-]+)$/.exec(hash);
  return m ? { mode: m[1] as ShareFragment['mode'], payload: m[2] } : null;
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
  if (fragment.mode !== 'u') {
    const passphrase = await askPassphrase();
    if (!passphrase) return null;
    if (bytes.length < SALT_BYTES + IV_BYTES + 16) throw new Error('The shared note is damaged.');
    const key = await deriveKey(passphrase, bytes.subarray(0, SALT_BYTES), ITERATIONS[fragment.mode]);
    const iv = bytes.subarray(SALT_BYTES, SALT_BYTES + IV_BYTES);
    bytes = new Uint8Array(
      await crypto.subtle.decrypt(
        { name: 'AES-GCM', iv: iv as BufferSource },
        key,
        bytes.subarray(SALT_BYTES + IV_BYTES) as BufferSource,
      ),
    );
  }
  return new TextDecoder('utf-8', { fatal: true }).decode(await gunzip(bytes));
}
