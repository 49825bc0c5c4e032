// Names made safe for files and folders: the file-name slug, folder normalisation and
// the note file path the desktop sync gives a note.

/** A note name made safe as a file name; "untitled" when nothing is left. */
export function fileSlug(name: string): string {
  const slug = name
    .trim()
    .replace(/[\\/:*?"<>|]+/g, '')
    .replace(/\s+/g, '-')
    .replace(/-+/g, '-')
    .replace(/^-+|-+$/g, '');
  return slug || 'untitled';
}

/** "a/b" form of a folder path; empty means the top level. */
export function normalizeFolder(path: string | null | undefined): string {
  return (path ?? '')
    .trim()
    .replace(/\\/g, '/')
    .replace(/^\/+|\/+$/g, '')
    .replace(/\/{2,}/g, '/');
}

/** A note's file path below the notes folder: folder, slug of the name, ".md". */
export function noteFilePath(note: { name: string; folder?: string }): string {
  const folder = normalizeFolder(note.folder);
  return (folder ? folder + '/' : '') + fileSlug(note.name) + '.md';
}

/** A random id with the given fallback prefix where the page has no UUID generator. */
export function newId(prefix: 'f_' | 'img_'): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const rand = Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return `${prefix}${Date.now().toString(36)}_${rand}`;
}
