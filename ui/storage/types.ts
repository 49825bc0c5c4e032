// Shared data shapes of the UI: the note record, settings and their defaults, the saved
// and live store state, and the records that cross the host bridge.

/** Text direction mode of a note. */
export type TextDir = 'auto' | 'ltr' | 'rtl';

export type Theme = 'light' | 'dark' | 'system';

/** One note as the UI holds it; stored whole in the database and sent whole between pages. */
export interface NoteRecord {
  id: string;
  name: string;
  content: string;
  dir: TextDir;
  autoNamed: boolean;
  createdAt: number;
  updatedAt: number;
  order: number;
  /** Normalised folder path ("a/b"); absent at the top level. */
  folder?: string;
  /** Inside the host: the note's file path relative to the notes folder. */
  path?: string;
  /** The path a listing of the notes folder last reported for this note: its file was seen there. */
  listedPath?: string;
  pinned?: boolean;
  trashed?: boolean;
  trashedAt?: number;
  /** Inside the host: the file as the sync last wrote or read it, and a hash of that text. */
  synced?: SyncedFile;
  /** The user's versions that a change on disk displaced, newest last, until the user chose. */
  conflicts?: NoteConflict[];
}

/** A note file's state as the host reports it; times and inode as decimal strings. */
export interface FileState {
  size: number;
  mtimeNs: string;
  ctimeNs: string;
  ino: string;
  /**
   * Given by the host with a file it wrote: the hash of the bytes written. Handed back with the
   * state, it lets the host find its own fresh write unchanged without sending the text back.
   */
  hash?: string;
}

export interface SyncedFile {
  state: FileState;
  hash: string;
  /** The file's own line endings, so that a start that does not read the file again still knows them. */
  eol?: '\n' | '\r\n' | '\r';
}

export interface NoteConflict {
  /** The user's text, not on disk. */
  mine: string;
  at: number;
}

export interface ReaderSettings {
  font: 'serif' | 'sans' | 'mono';
  width: 'narrow' | 'normal' | 'wide';
  size: 'sm' | 'md' | 'lg';
}

export type AiProvider = 'openai' | 'anthropic' | 'google';

export interface AiSettings {
  provider: AiProvider;
  /** Empty when no key is set, or when it lives in the system keyring. */
  apiKey: string;
  /** Empty means the provider's current default, resolved at request time. */
  model: string;
  /** Inside the desktop host: the key is kept in the system keyring, not here. */
  keyInKeyring?: boolean;
}

export interface Settings {
  reader: ReaderSettings;
  ai: AiSettings;
  /** Word goal; 0 means none. */
  goal: number;
  /** Folders the user created, kept while empty. */
  folders: string[];
  /** Spell checking in the editor (prose only, never code). */
  spellcheck: boolean;
}

/** A fresh copy of the default settings each call, so nobody mutates a shared object. */
export function defaultSettings(): Settings {
  return {
    reader: { font: 'serif', width: 'normal', size: 'md' },
    ai: { provider: 'openai', apiKey: '', model: '' },
    goal: 0,
    folders: [],
    spellcheck: true,
  };
}

export const DEFAULT_SETTINGS: Readonly<Settings> = Object.freeze(defaultSettings());

/** What the database holds and the store starts from. */
export interface SavedState {
  version: 2;
  files: NoteRecord[];
  openIds: string[];
  activeId: string | null;
  theme: Theme;
  settings: Settings;
  /** Stored records that were mended or left out when read back; absent when all were sound. */
  damaged?: { repaired: number; skipped: number };
}

/** The store's own state: the saved state plus its two flags. */
export interface StoreState extends SavedState {
  ready: boolean;
  folderConnected: boolean;
  /** Why the last database write failed; null once one succeeds. */
  saveError: string | null;
}

/** What views read: the state and the views derived from it, recomputed on each change. */
export interface NotesSnapshot {
  state: StoreState;
  /** Visible (not trashed) notes in collection order. */
  files: NoteRecord[];
  /** Open tabs, in tab order, skipping trashed or missing notes. */
  openFiles: NoteRecord[];
  activeFile: NoteRecord | null;
  trashedFiles: NoteRecord[];
  /** Folder paths in use or created, sorted by code unit. */
  folders: string[];
  theme: Theme;
  settings: Settings;
  ready: boolean;
  folderConnected: boolean;
  saveError: string | null;
}

/** A stored earlier version of a note. */
export interface SnapshotRecord {
  id: number;
  fileId: string;
  content: string;
  name: string;
  createdAt: number;
}

export interface ImageRecord {
  id: string;
  blob: Blob;
  createdAt: number;
}

/** One note as the host lists it. */
export interface NoteFile {
  name: string;
  path: string;
  folder: string | null;
  content: string;
  /** The file when `content` was read (hosts that report it). */
  state?: FileState;
}

/** The notes folder as the host reports it. */
export interface Workspace {
  notesDir: string;
  isRepo: boolean;
  remote: string | null;
}

export interface SearchHit {
  path: string;
  line: number | null;
  title: string;
  heading?: string | null;
  snippet: string;
  score: number;
}

export interface SearchResponse {
  results: SearchHit[];
  [key: string]: unknown;
}

/** The desktop note sync's status; syncStatus.ts orders them. */
export type SyncStatus = 'off' | 'paused' | 'failed' | 'conflict' | 'saving' | 'saved' | 'idle';
