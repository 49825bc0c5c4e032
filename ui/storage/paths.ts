// Names made safe for files and folders: the file-name slug, folder normalisation and
// the note file path the desktop sync gives a note. Every path made here is one the host's
// listing finds again: no component starts with a dot, no folder is "node_modules", no
// control character, and each name fits a file system's 255-byte limit.

/** Longest file or folder name made here, in UTF-8 bytes: room is left for "-99.md". */
export const MAX_NAME_BYTES = 200;

// C0 and C1 controls and DEL, which the host refuses, and bidirectional controls, which make
// a name read other than it sorts.
// eslint-disable-next-line no-control-regex -- control characters are what it finds
const CONTROL = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/;
// Halves of a surrogate pair that lost the other half cannot be written as UTF-8.
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;
// The listing skips these folders, so no note may live in one.
const SKIPPED_FOLDERS = new Set(['node_modules']);

function withoutUnwritable(text: string): string {
  return text.replace(new RegExp(LONE_SURROGATE.source, 'g'), '').replace(new RegExp(CONTROL.source, 'g'), '');
}

/** The text cut to at most `max` UTF-8 bytes, never inside a character. */
function cutToBytes(text: string, max: number): string {
  let bytes = 0;
  let end = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0)!;
    const size = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (bytes + size > max) break;
    bytes += size;
    end += ch.length;
  }
  return text.slice(0, end);
}

/** A note name made safe as a file name; "untitled" when nothing is left. */
export function fileSlug(name: string): string {
  const slug = withoutUnwritable(
    name
      .trim()
      .replace(/[\\/:*?"<>|]+/g, '')
      .replace(/\s+/g, '-'),
  )
    .replace(/-+/g, '-')
    .replace(/^[-.]+|-+$/g, '');
  return cutToBytes(slug, MAX_NAME_BYTES).replace(/-+$/, '') || 'untitled';
}

/** One folder name of a normalised path: "" when nothing listable is left. */
function folderPart(part: string): string {
  const name = cutToBytes(withoutUnwritable(part).replace(/^[\s.]+/, ''), MAX_NAME_BYTES).trim();
  return SKIPPED_FOLDERS.has(name.toLowerCase()) ? name.replace(/_/g, '-') : name;
}

/** "a/b" form of a folder path; empty means the top level. Every part is a listable name. */
export function normalizeFolder(path: string | null | undefined): string {
  return (path ?? '')
    .replace(/\\/g, '/')
    .split('/')
    .map(folderPart)
    .filter((p) => p !== '')
    .join('/');
}

/** A note's file path below the notes folder: folder, slug of the name, ".md". */
export function noteFilePath(note: { name: string; folder?: string }): string {
  const folder = normalizeFolder(note.folder);
  return (folder ? folder + '/' : '') + fileSlug(note.name) + '.md';
}

/** The key under which two note paths count as the same file: case and Unicode form ignored. */
export function pathKey(path: string): string {
  return path.normalize('NFC').toLowerCase();
}

/**
 * Adds "-2", "-3", … before ".md" until the path is not in `taken` (a set of `pathKey`s), so a
 * new file never differs from another only by case or by NFC/NFD form.
 */
export function freePath(path: string, taken: ReadonlySet<string>): string {
  if (!taken.has(pathKey(path))) return path;
  const stem = path.replace(/\.md$/i, '');
  for (let n = 2; ; n++) {
    const candidate = `${stem}-${n}.md`;
    if (!taken.has(pathKey(candidate))) return candidate;
  }
}

/** The note file path `path` takes when moved into `folder`, keeping its file name. */
export function pathInFolder(path: string, folder: string | undefined): string {
  const base = path.slice(path.lastIndexOf('/') + 1);
  const dir = normalizeFolder(folder);
  return (dir ? dir + '/' : '') + base;
}

/** The folder part of a note path; "" at the top level. */
export function folderOfPath(path: string): string {
  const at = path.lastIndexOf('/');
  return at < 0 ? '' : path.slice(0, at);
}

const NOTE_EXTENSION = /\.(md|markdown|mdown)$/;

/**
 * True when the host's listing would report a file at `path`: a safe relative path, no part
 * starting with a dot, no "node_modules" folder, a lower-case Markdown extension.
 */
export function isListablePath(path: string): boolean {
  if (path === '' || CONTROL.test(path) || LONE_SURROGATE.test(path)) return false;
  const parts = path.split(/[/\\]/);
  const file = parts[parts.length - 1];
  if (!NOTE_EXTENSION.test(file)) return false;
  const encoder = new TextEncoder();
  return parts.every(
    (p, i) =>
      p !== '' &&
      !p.startsWith('.') &&
      encoder.encode(p).length <= 255 &&
      (i === parts.length - 1 || !SKIPPED_FOLDERS.has(p)),
  );
}

/**
 * A listable path for a note stored under one the listing skips (made by earlier versions):
 * each folder and the file name made listable, the extension kept when it is a note's.
 */
export function listablePath(path: string): string {
  const parts = path.replace(/\\/g, '/').split('/');
  const file = parts.pop() ?? '';
  const ext = NOTE_EXTENSION.exec(file.toLowerCase());
  const stem = ext ? file.slice(0, file.length - ext[0].length) : file.replace(/\.[^.]*$/, '');
  const folder = normalizeFolder(parts.join('/'));
  return (folder ? folder + '/' : '') + fileSlug(stem) + (ext ? ext[0] : '.md');
}

/** A random id with the given fallback prefix where the page has no UUID generator. */
export function newId(prefix: 'f_' | 'img_'): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const rand = Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return `${prefix}${Date.now().toString(36)}_${rand}`;
}
