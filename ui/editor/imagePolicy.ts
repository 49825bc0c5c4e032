// Which images a note may show, and how. Images from the web are a tracking and leaking
// channel (the page's policy allows images only from the app, data: and blob:), so they show
// as a quiet placeholder naming their host until the reader loads them for that note; then
// they come in with a size cap (through the host in the desktop app, which answers whatever
// the server allows; through fetch in the browser) and are shown from a blob: address.
import { hostApi, isInHost } from '../storage/bridge';
import { isImageRef } from '../storage/images';
import { readCapped } from '../storage/readCapped';

export type ImageKind = 'store' | 'inline' | 'web' | 'other';

export const LOAD_WEB_IMAGES = 'Load images from the web';
export const WEB_IMAGE_CAP_BYTES = 10 * 1024 * 1024;
const ALLOWED_KEY = 'kavro.webImages';

/** What an image address points at: the image store, the page itself (data:, blob:), the web, or elsewhere. */
export function imageKind(src: string): ImageKind {
  const s = src.trim();
  if (isImageRef(s)) return 'store';
  if (/^(data:image\/|blob:)/i.test(s)) return 'inline';
  if (/^(https?:)?\/\//i.test(s)) return 'web';
  return 'other';
}

/** The host an address names, or the address itself when it has none. */
export function imageHost(src: string): string {
  try {
    return new URL(src.trim(), 'https://invalid.invalid/').host || src;
  } catch {
    return src;
  }
}

function allowedNotes(): string[] {
  try {
    const v: unknown = JSON.parse(globalThis.localStorage?.getItem(ALLOWED_KEY) ?? '[]');
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
  } catch {
    return [];
  }
}

/** True when the reader chose to load web images for this note. */
export function webImagesAllowed(noteId: string | undefined): boolean {
  return !!noteId && allowedNotes().includes(noteId);
}

/** Remembers, on this device, that this note's web images may load. */
export function allowWebImages(noteId: string): void {
  const ids = allowedNotes();
  if (ids.includes(noteId)) return;
  try {
    globalThis.localStorage?.setItem(ALLOWED_KEY, JSON.stringify([...ids, noteId]));
  } catch {
    /* without storage the choice lasts while the view is open */
  }
}

const fetched = new Map<string, Promise<string>>();

/**
 * A blob: address for a web image, fetched without cookies or referrer. Refuses what is not an
 * image or is larger than the cap, so a note cannot make the page download without end.
 */
export function loadWebImage(src: string, fetcher: typeof fetch = fetch): Promise<string> {
  const url = new URL(src.trim(), 'https://invalid.invalid/').href;
  let load = fetched.get(url);
  if (!load) {
    load = isInHost() ? fetchThroughHost(url) : fetchCapped(url, fetcher);
    fetched.set(url, load);
    load.catch(() => fetched.delete(url));
  }
  return load;
}

async function fetchThroughHost(url: string): Promise<string> {
  const { mime, data } = await hostApi.fetchWebImage(url);
  const bin = atob(data);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return URL.createObjectURL(new Blob([bytes as BlobPart], { type: mime }));
}

async function fetchCapped(url: string, fetcher: typeof fetch): Promise<string> {
  const response = await fetcher(url, { credentials: 'omit', referrerPolicy: 'no-referrer', cache: 'force-cache' });
  if (!response.ok) throw new Error(`The image answered ${response.status}.`);
  const type = response.headers.get('content-type') ?? '';
  if (!type.startsWith('image/')) throw new Error('That address is not an image.');
  const declared = Number(response.headers.get('content-length') ?? '0');
  if (declared > WEB_IMAGE_CAP_BYTES) throw new Error('The image is too large.');
  if (!response.body) return URL.createObjectURL(await response.blob());
  const bytes = await readCapped(response.body, WEB_IMAGE_CAP_BYTES);
  if (!bytes) throw new Error('The image is too large.');
  return URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
}

/** The quiet box shown in place of an image: its alt text, or the host it would come from. */
export function imagePlaceholder(alt: string, src: string, onLoad?: () => void): HTMLElement {
  const box = document.createElement('span');
  box.className = 'kavro-img-placeholder';
  const label = document.createElement('span');
  label.className = 'kavro-img-placeholder-label';
  const kind = imageKind(src);
  label.textContent = kind === 'web' ? `Image from ${imageHost(src)}` : alt || 'Missing image';
  if (kind === 'web' && alt) label.title = alt;
  box.append(label);
  if (onLoad) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'kavro-img-load';
    button.textContent = LOAD_WEB_IMAGES;
    button.addEventListener('click', (e) => {
      e.preventDefault();
      onLoad();
    });
    box.append(button);
  }
  return box;
}

/**
 * Rendered HTML with every image's address moved to `data-kavro-src`, so putting it in the page
 * fetches nothing; the view then resolves each image as its kind allows.
 */
export function holdImages(html: string): string {
  if (!html.includes('<img')) return html;
  const template = document.createElement('template');
  template.innerHTML = html;
  for (const img of Array.from(template.content.querySelectorAll('img'))) {
    const src = img.getAttribute('src');
    if (src === null || imageKind(src) === 'inline') continue;
    img.setAttribute('data-kavro-src', src);
    img.removeAttribute('src');
    img.removeAttribute('srcset');
  }
  return template.innerHTML;
}
