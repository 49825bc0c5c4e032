// Records that come from outside the running code (a backup, another page, the database of an
// earlier version) checked field by field: what can be mended is mended, what cannot is left
// out, and the caller says how many. A bad record never reaches the views.
import { displayTitle } from './displayTitle';
import { newId, normalizeFolder } from './paths';
import { StringMap, StringSet } from './stringMap';
import { defaultSettings } from './types';
import type { NoteConflict, NoteRecord, Settings, SyncedFile, TextDir, Theme } from './types';

/** How many records a check mended and left out. */
export interface RecordTally {
  repaired: number;
  skipped: number;
}

const DIRS: readonly TextDir[] = ['auto', 'ltr', 'rtl'];
const THEMES: readonly Theme[] = ['light', 'dark', 'system'];

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);
const isTime = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isDecimal = (v: unknown): v is string => typeof v === 'string' && /^-?\d+$/.test(v);

/** The file state the desktop sync last saw, when it is one. */
function checkSynced(v: unknown): SyncedFile | undefined {
  if (!isObject(v) || typeof v.hash !== 'string' || !isObject(v.state)) return undefined;
  const { size, mtimeNs, ctimeNs, ino } = v.state;
  if (!isTime(size) || !isDecimal(mtimeNs) || !isDecimal(ctimeNs) || !isDecimal(ino)) return undefined;
  const eol = v.eol === '\n' || v.eol === '\r\n' || v.eol === '\r' ? v.eol : undefined;
  return { state: { size, mtimeNs, ctimeNs, ino }, hash: v.hash, ...(eol ? { eol } : {}) };
}

/** The user's displaced versions that are sound; they are text the user has not seen yet. */
function checkConflicts(v: unknown): NoteConflict[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((c): c is NoteConflict => isObject(c) && typeof c.mine === 'string' && isTime(c.at))
    .map((c) => ({ mine: c.mine, at: c.at }));
}

/** Whether two values are the same plain data: primitives equal, objects and arrays field by field. */
function sameData(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a)) return Array.isArray(b) && a.length === b.length && a.every((x, i) => sameData(x, b[i]));
  if (!isObject(a) || !isObject(b)) return false;
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((k) => Object.hasOwn(b, k) && sameData(a[k], b[k]));
}

/**
 * A sound note record made from `raw`, and whether anything had to change; null when it is
 * not a note at all (not an object, or no text). Unknown fields are dropped. A record that is
 * sound as it stands comes back itself, not copied: a large library read at start would
 * otherwise be made twice over.
 */
export function checkNote(
  raw: unknown,
  now = Date.now(),
  isFolder: (folder: string) => boolean = isNormalFolder,
): { note: NoteRecord; repaired: boolean } | null {
  if (!isObject(raw) || typeof raw.content !== 'string') return null;
  // Nearly every record is sound: told so without making anything, since a start reads them all.
  if (isSoundRecord(raw, isFolder)) return { note: raw as unknown as NoteRecord, repaired: false };
  const content = raw.content;
  const named = typeof raw.name === 'string';
  const createdAt = isTime(raw.createdAt) ? raw.createdAt : now;
  const note: NoteRecord = {
    id: typeof raw.id === 'string' && raw.id !== '' ? raw.id : newId('f_'),
    name: named ? (raw.name as string) : displayTitle(content),
    content,
    dir: DIRS.includes(raw.dir as TextDir) ? (raw.dir as TextDir) : 'auto',
    autoNamed: typeof raw.autoNamed === 'boolean' ? raw.autoNamed : !named,
    createdAt,
    updatedAt: isTime(raw.updatedAt) ? raw.updatedAt : createdAt,
    order: isTime(raw.order) ? raw.order : createdAt,
  };
  const folder = typeof raw.folder === 'string' ? normalizeFolder(raw.folder) : '';
  if (folder) note.folder = folder;
  if (typeof raw.path === 'string' && raw.path !== '') note.path = raw.path;
  if (typeof raw.listedPath === 'string') note.listedPath = raw.listedPath;
  if (raw.pinned === true) note.pinned = true;
  const synced = checkSynced(raw.synced);
  if (synced) note.synced = synced;
  const conflicts = checkConflicts(raw.conflicts);
  if (conflicts.length) note.conflicts = conflicts;
  if (raw.trashed === true) {
    note.trashed = true;
    note.trashedAt = isTime(raw.trashedAt) ? raw.trashedAt : now;
  }
  // Missing order and absent optional fields are normal (older versions); anything else changed is a mend.
  const repaired =
    (['id', 'name', 'dir', 'autoNamed', 'createdAt', 'updatedAt'] as const).some((k) => raw[k] !== note[k]) ||
    (['folder', 'path', 'listedPath', 'trashedAt'] as const).some((k) => k in raw && raw[k] !== note[k]) ||
    (['pinned', 'trashed'] as const).some((k) => k in raw && typeof raw[k] !== 'boolean') ||
    ('synced' in raw && !synced) ||
    ('conflicts' in raw && (!Array.isArray(raw.conflicts) || conflicts.length !== raw.conflicts.length));
  if (!repaired && sameData(note, raw)) return { note: raw as unknown as NoteRecord, repaired };
  return { note, repaired };
}

const EOLS: readonly NonNullable<SyncedFile['eol']>[] = ['\n', '\r\n', '\r'];

const isNormalFolder = (folder: string) => folder !== '' && normalizeFolder(folder) === folder;

// These look fields up by name and count keys with Object.keys: a for-in over the records a
// start reads cost the page some 50 MB more for 20,000 notes in WebKitGTK, kept for good.

const keyCount = (v: object) => Object.keys(v).length;

/** Whether `v` is a sound file state with no other field. */
function isSoundState(v: unknown): boolean {
  return (
    isObject(v) &&
    isTime(v.size) &&
    isDecimal(v.mtimeNs) &&
    isDecimal(v.ctimeNs) &&
    isDecimal(v.ino) &&
    keyCount(v) === 4
  );
}

function isSoundSynced(v: unknown): boolean {
  if (!isObject(v) || typeof v.hash !== 'string' || !isSoundState(v.state)) return false;
  const eol = 'eol' in v;
  return (!eol || EOLS.includes(v.eol as NonNullable<SyncedFile['eol']>)) && keyCount(v) === (eol ? 3 : 2);
}

function isSoundConflicts(v: unknown): boolean {
  return (
    Array.isArray(v) &&
    v.length > 0 &&
    v.every((c) => isObject(c) && typeof c.mine === 'string' && isTime(c.at) && keyCount(c) === 2)
  );
}

/**
 * Whether `raw` is exactly the record `checkNote` would make of it (nothing to mend, nothing
 * unknown to drop), found without making anything.
 */
function isSoundRecord(raw: Record<string, unknown>, isFolder: (folder: string) => boolean): boolean {
  if (
    typeof raw.id !== 'string' ||
    raw.id === '' ||
    typeof raw.name !== 'string' ||
    !DIRS.includes(raw.dir as TextDir) ||
    typeof raw.autoNamed !== 'boolean' ||
    !isTime(raw.createdAt) ||
    !isTime(raw.updatedAt) ||
    !isTime(raw.order)
  )
    return false;
  let keys = 8;
  const has = (k: string) => {
    const present = k in raw;
    if (present) keys++;
    return present;
  };
  if (has('folder') && (typeof raw.folder !== 'string' || !isFolder(raw.folder))) return false;
  if (has('path') && (typeof raw.path !== 'string' || raw.path === '')) return false;
  if (has('listedPath') && typeof raw.listedPath !== 'string') return false;
  if (has('pinned') && raw.pinned !== true) return false;
  if (has('synced') && !isSoundSynced(raw.synced)) return false;
  if (has('conflicts') && !isSoundConflicts(raw.conflicts)) return false;
  const trashed = has('trashed');
  if (has('trashedAt') !== trashed || (trashed && (raw.trashed !== true || !isTime(raw.trashedAt)))) return false;
  return keyCount(raw) === keys;
}

/**
 * Each record read from storage brings its own copy of every text in it, even "auto" and a
 * folder a thousand notes share: the note takes one shared copy of those instead.
 */
function shareRepeated(note: NoteRecord, folders: StringMap<string>): void {
  note.dir = DIRS.find((d) => d === note.dir) ?? note.dir;
  if (note.folder) {
    const shared = folders.get(note.folder);
    if (shared === undefined) folders.set(note.folder, note.folder);
    else note.folder = shared;
  }
  if (note.path !== undefined && note.listedPath === note.path) note.listedPath = note.path;
  const synced = note.synced;
  if (synced?.eol) synced.eol = EOLS.find((e) => e === synced.eol) ?? synced.eol;
}

/**
 * The sound notes of a list, in order, with a tally; a list that is no array gives none. The
 * notes may be the records of the list themselves (see `checkNote`), with repeated texts shared.
 */
export function checkNotes(raw: unknown, now = Date.now()): { notes: NoteRecord[]; tally: RecordTally } {
  const tally: RecordTally = { repaired: 0, skipped: 0 };
  const notes: NoteRecord[] = [];
  const seen = new StringSet();
  const folders = new StringMap<string>();
  // A folder a thousand notes share is looked at once.
  const isFolder = (folder: string) => folders.has(folder) || isNormalFolder(folder);
  for (const item of Array.isArray(raw) ? raw : []) {
    const checked = checkNote(item, now, isFolder);
    if (!checked) {
      tally.skipped++;
      continue;
    }
    let { note, repaired } = checked;
    // Two records with one id would be one note twice: the second gets an id of its own.
    if (seen.has(note.id)) {
      note = { ...note, id: newId('f_') };
      repaired = true;
    }
    seen.add(note.id);
    shareRepeated(note, folders);
    notes.push(note);
    if (repaired) tally.repaired++;
  }
  return { notes, tally };
}

function pick<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}

/**
 * Settings from outside, each top-level field of the right kind: stored fields overlay the
 * defaults key by key (a stored `reader` replaces the default one whole, keeping only its sound
 * values); `ai` is always whole, since its text fields are read as text.
 */
export function checkSettings(raw: unknown): Settings {
  const base = defaultSettings();
  if (!isObject(raw)) return base;
  const out: Settings = { ...base };
  if (isObject(raw.reader)) {
    const r = raw.reader;
    const reader: Partial<Settings['reader']> = {};
    if (['serif', 'sans', 'mono'].includes(r.font as string)) reader.font = r.font as Settings['reader']['font'];
    if (['narrow', 'normal', 'wide'].includes(r.width as string)) reader.width = r.width as Settings['reader']['width'];
    if (['sm', 'md', 'lg'].includes(r.size as string)) reader.size = r.size as Settings['reader']['size'];
    out.reader = reader as Settings['reader'];
  }
  if (isObject(raw.ai)) {
    const ai = raw.ai;
    out.ai = {
      provider: pick(ai.provider, ['openai', 'anthropic', 'google'], base.ai.provider),
      apiKey: typeof ai.apiKey === 'string' ? ai.apiKey : base.ai.apiKey,
      model: typeof ai.model === 'string' ? ai.model : base.ai.model,
    };
    if (typeof ai.keyInKeyring === 'boolean') out.ai.keyInKeyring = ai.keyInKeyring;
  }
  if (isTime(raw.goal) && raw.goal >= 0) out.goal = Math.floor(raw.goal);
  if (typeof raw.spellcheck === 'boolean') out.spellcheck = raw.spellcheck;
  if (Array.isArray(raw.folders)) {
    out.folders = [
      ...new Set(
        raw.folders
          .filter((f): f is string => typeof f === 'string')
          .map(normalizeFolder)
          .filter(Boolean),
      ),
    ];
  }
  return out;
}

export function checkTheme(raw: unknown): Theme {
  return pick(raw, THEMES, 'system');
}

/** "1 damaged note was left out; 2 were mended." or null when there is nothing to say. */
export function tallyMessage(tally: RecordTally): string | null {
  const parts: string[] = [];
  const notes = (n: number) => `${n} damaged ${n === 1 ? 'note' : 'notes'}`;
  if (tally.skipped)
    parts.push(`${notes(tally.skipped)} could not be read and ${tally.skipped === 1 ? 'was' : 'were'} left out`);
  if (tally.repaired)
    parts.push(
      `${tally.skipped ? tally.repaired : notes(tally.repaired)} ${tally.repaired === 1 ? 'was' : 'were'} mended`,
    );
  if (!parts.length) return null;
  const text = parts.join('; ') + '.';
  return text[0].toUpperCase() + text.slice(1);
}
