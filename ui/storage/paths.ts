// Names made safe for files and folders: the file-name slug, folder normalisation and
// the note file path the desktop sync gives a note.

// Control characters, and bidirectional controls that make a name read other than it sorts.
const UNSAFE_CHARS = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]+/g;

/**
 * A note name made safe as a file name; "untitled" when nothing is left. Leading dots go too:
 * the listing skips hidden files, so a note named ".env" would never be found again.
 */
export function fileSlug(name: string): string {
  const slug = name
    .trim()
    .replace(/[\\/:*?"<>|]+/g, '')
    .replace(/\s+/g, '-')
    .replace(UNSAFE_CHARS, '')
    .replace(/-+/g, '-')
    .replace(/^[-.]+|-+$/g, '');
  return slug || 'untitled';
}

/** One folder name made listable: no controls, no leading dot, not a folder the listing skips. */
function folderSlug(part: string): string {
  const clean = part.replace(UNSAFE_CHARS, '').trim().replace(/^\.+/, '');
  return clean === 'node_modules' ? 'node-modules' : clean;
}

/** "a/b" form of a folder path; empty means the top level. */
export function normalizeFolder(path: string | null | undefined): string {
  return (path ?? '')
    .trim()
    .replace(/\\/g, '/')
    .replace(/^\/+|\/+$/g, '')
    .replace(/\/{2,}/g, '/');
}

/**
 * A note's file path below the notes folder: folder, slug of the name, ".md". Always a path the
 * listing finds again, whatever the name and folder hold (they may come from a backup or a link).
 */
export function noteFilePath(note: { name: string; folder?: string }): string {
  const folder = normalizeFolder(note.folder).split('/').map(folderSlug).filter(Boolean).join('/');
  return (folder ? folder + '/' : '') + fileSlug(note.name) + '.md';
}

/** The key under which two note paths count as the same file: case and Unicode form ignored. */
export function pathKey(path: string): string {
  return path.normalize('NFC').toLowerCase();
}

/** A random id with the given fallback prefix where the page has no UUID generator. */
export function newId(prefix: 'f_' | 'img_'): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const rand = Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return `${prefix}${Date.now().toString(36)}_${rand}`;
}
