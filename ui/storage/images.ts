// Pasted and dropped images: kept in the database, referenced from notes as "kavro:<id>",
// resolved to object URLs cached for the page's life (never revoked).
import { browserDb, type KavroDb } from './db';
import { newId } from './paths';
import type { ImageRecord } from './types';

export const IMAGE_PREFIX = 'kavro:';

const urlCache = new Map<string, string>();

/** Stores an image and returns its reference. */
export async function storeImage(blob: Blob, db: KavroDb = browserDb): Promise<string> {
  const id = newId('img_');
  const record: ImageRecord = { id, blob, createdAt: Date.now() };
  await db.put('images', record);
  return IMAGE_PREFIX + id;
}

export function isImageRef(url: string): boolean {
  return url.startsWith(IMAGE_PREFIX);
}

/** An object URL for an image reference (null when the image is gone); other URLs unchanged. */
export async function resolveImage(url: string, db: KavroDb = browserDb): Promise<string | null> {
  if (!isImageRef(url)) return url;
  const id = url.slice(IMAGE_PREFIX.length);
  const cached = urlCache.get(id);
  if (cached) return cached;
  const record = await db.get<ImageRecord>('images', id);
  if (!record) return null;
  const again = urlCache.get(id); // another call may have resolved it meanwhile
  if (again) return again;
  const objectUrl = URL.createObjectURL(record.blob);
  urlCache.set(id, objectUrl);
  return objectUrl;
}

/** Synchronous form: the cached object URL or null for a reference; other URLs unchanged. */
export function resolveImageNow(url: string): string | null {
  if (!isImageRef(url)) return url;
  return urlCache.get(url.slice(IMAGE_PREFIX.length)) ?? null;
}
