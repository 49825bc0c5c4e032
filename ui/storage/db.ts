// The browser database "kavro" v2: a lazily shared open, the thin request operations,
// the store's note/meta/snapshot operations, the start-up read of the saved state and
// the one-time migration of the legacy localStorage state.
import { migrateAiSettings } from '../ai/models';
import { defaultSettings } from './types';
import type { NoteRecord, SavedState, Settings, SnapshotRecord, Theme } from './types';
import { newId } from './paths';
import { checkNotes, checkSettings, checkTheme } from './records';
import { StringSet } from './stringMap';

export const DB_NAME = 'kavro';
export const DB_VERSION = 2;
export const LEGACY_KEY = 'kavro.state.v1';
export const SNAPSHOTS_KEPT = 40;

export type StoreName = 'files' | 'meta' | 'snapshots' | 'images';

function done<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function committed(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? new Error('transaction aborted'));
  });
}

/**
 * The connection the page's head script began opening while the app's code loads, or null
 * when it is missing or failed. That script never sets the database up: a version change is
 * aborted there and done by `KavroDb.open`.
 */
function earlyConnection(request: IDBOpenDBRequest | undefined): Promise<IDBDatabase | null> {
  if (!request) return Promise.resolve(null);
  if (request.readyState === 'done') return Promise.resolve(request.error ? null : request.result);
  return new Promise((resolve) => {
    request.addEventListener('success', () => resolve(request.result));
    request.addEventListener('error', (e) => {
      e.preventDefault();
      resolve(null);
    });
  });
}

/** The read of the open note that the page's head script starts once its open succeeds. */
export interface EarlyNotesRead {
  tx: IDBTransaction;
  /** The note named by the stored `activeId`, once that is read; null when there is none. */
  active: IDBRequest<NoteRecord | undefined> | null;
  meta: Record<string, IDBRequest<{ key: string; value: unknown } | undefined>>;
  done: boolean;
}

type NotesAndMeta = { files: NoteRecord[]; meta: Map<string, unknown> };

/** The open note and the metadata an early read found, once its transaction is complete; null if it failed. */
function earlyNotesRead(read: EarlyNotesRead, keys: readonly string[]): Promise<NotesAndMeta | null> {
  if (!keys.every((k) => k in read.meta)) return Promise.resolve(null);
  const result = (): NotesAndMeta => ({
    files: read.active?.result ? [read.active.result] : [],
    meta: new Map(keys.flatMap((key) => (read.meta[key].result ? [[key, read.meta[key].result!.value]] : []))),
  });
  if (read.done) return Promise.resolve(result());
  return new Promise((resolve) => {
    read.tx.addEventListener('complete', () => resolve(result()));
    read.tx.addEventListener('abort', () => resolve(null));
  });
}

/** Notes are read this many to a transaction, so that a long read never holds up a write for long. */
export const READ_CHUNK = 400;

/**
 * Up to `limit` notes after the key `after`, one record at a time through a cursor. A bulk read
 * keeps the stored bytes of all its records until the page's garbage is next collected, which
 * for a large library is about as much again as the notes themselves; a cursor lets each go as
 * it moves on, and each record is its own small task, so the page never waits on one read.
 */
function readNotesAfter(db: IDBDatabase, after: IDBValidKey | undefined, limit: number): Promise<NoteRecord[]> {
  return new Promise((resolve, reject) => {
    const range = after === undefined ? undefined : IDBKeyRange.lowerBound(after, true);
    const req = db.transaction('files', 'readonly').objectStore('files').openCursor(range);
    const notes: NoteRecord[] = [];
    req.onsuccess = () => {
      const cursor = req.result;
      if (!cursor) return resolve(notes);
      notes.push(cursor.value as NoteRecord);
      if (notes.length >= limit) return resolve(notes);
      cursor.continue();
    };
    req.onerror = () => reject(req.error);
  });
}

/** One page's connection to the database; opened on first use, never retried after a failure. */
export class KavroDb {
  private opening: Promise<IDBDatabase> | null = null;
  private earlyReadTaken = false;
  /** The open note as the early read found it, until the full read has taken its text over. */
  private earlyNote: NoteRecord | undefined;

  /**
   * `early`: an open of this same database already under way (the page's head script);
   * `earlyRead`: that script's read of the saved notes, taken over by the first read of them.
   */
  constructor(
    private readonly factory: IDBFactory | undefined = globalThis.indexedDB,
    private readonly early?: IDBOpenDBRequest,
    private readonly earlyRead: () => EarlyNotesRead | undefined = () => undefined,
  ) {}

  get available(): boolean {
    return !!this.factory;
  }

  open(): Promise<IDBDatabase> {
    this.opening ??= earlyConnection(this.early).then((db) => {
      if (db && db.version === DB_VERSION) return db;
      db?.close();
      return this.openFresh();
    });
    return this.opening;
  }

  private openFresh(): Promise<IDBDatabase> {
    return new Promise<IDBDatabase>((resolve, reject) => {
      if (!this.factory) throw new Error('IndexedDB is not available');
      const req = this.factory.open(DB_NAME, DB_VERSION);
      req.onupgradeneeded = () => {
        const db = req.result;
        if (!db.objectStoreNames.contains('files')) db.createObjectStore('files', { keyPath: 'id' });
        if (!db.objectStoreNames.contains('meta')) db.createObjectStore('meta', { keyPath: 'key' });
        if (!db.objectStoreNames.contains('snapshots')) {
          const s = db.createObjectStore('snapshots', { keyPath: 'id', autoIncrement: true });
          s.createIndex('fileId', 'fileId', { unique: false });
        }
        if (!db.objectStoreNames.contains('images')) db.createObjectStore('images', { keyPath: 'id' });
      };
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
  }

  /**
   * The open note and the named metadata (absent keys left out), from the head script's read
   * when there is one; null when nothing was read early.
   */
  async readEarly(keys: readonly string[]): Promise<NotesAndMeta | null> {
    const early = this.earlyReadTaken ? undefined : this.earlyRead();
    this.earlyReadTaken = true;
    const read = (early && (await earlyNotesRead(early, keys))) ?? null;
    this.earlyNote = read?.files[0];
    return read;
  }

  /** Every note and the named metadata (absent keys left out); see `readNotesAfter`. */
  async readNotesAndMeta(keys: readonly string[]): Promise<NotesAndMeta> {
    const db = await this.open();
    const tx = db.transaction('meta', 'readonly');
    const meta = tx.objectStore('meta');
    const records = await Promise.all(
      keys.map((key) => done(meta.get(key) as IDBRequest<{ key: string; value: unknown } | undefined>)),
    );
    const files: NoteRecord[] = [];
    for (let after: IDBValidKey | undefined; ;) {
      const chunk = await readNotesAfter(db, after, READ_CHUNK);
      for (const f of chunk) files.push(this.withEarlyText(f));
      if (chunk.length < READ_CHUNK) break;
      after = chunk[chunk.length - 1].id;
    }
    this.earlyNote = undefined;
    return { files, meta: new Map(keys.flatMap((key, i) => (records[i] ? [[key, records[i]!.value]] : []))) };
  }

  /**
   * The open note is read twice at start, early for its editor and then with the rest: when
   * both found the same text, the record takes the early copy, which the editor already holds,
   * so a very large note's text is kept once.
   */
  private withEarlyText(f: NoteRecord): NoteRecord {
    const early = this.earlyNote;
    if (early && early.id === f.id && typeof f.content === 'string' && early.content === f.content)
      f.content = early.content;
    return f;
  }

  private async request<T>(
    store: StoreName,
    mode: IDBTransactionMode,
    make: (s: IDBObjectStore) => IDBRequest<T>,
  ): Promise<T> {
    const db = await this.open();
    return done(make(db.transaction(store, mode).objectStore(store)));
  }

  getAll<T>(store: StoreName): Promise<T[]> {
    return this.request(store, 'readonly', (s) => s.getAll() as IDBRequest<T[]>);
  }
  get<T>(store: StoreName, key: IDBValidKey): Promise<T | undefined> {
    return this.request(store, 'readonly', (s) => s.get(key) as IDBRequest<T | undefined>);
  }
  /** Resolves once the write is committed: a full disk can still fail it after the request. */
  async put(store: StoreName, value: unknown): Promise<IDBValidKey> {
    const db = await this.open();
    const tx = db.transaction(store, 'readwrite');
    const [key] = await Promise.all([done(tx.objectStore(store).put(value)), committed(tx)]);
    return key;
  }
  delete(store: StoreName, key: IDBValidKey): Promise<void> {
    return this.request(store, 'readwrite', (s) => s.delete(key)).then(() => {});
  }
  clear(store: StoreName): Promise<void> {
    return this.request(store, 'readwrite', (s) => s.clear()).then(() => {});
  }
  getAllByIndex<T>(store: StoreName, index: string, value: IDBValidKey): Promise<T[]> {
    return this.request(store, 'readonly', (s) => s.index(index).getAll(value) as IDBRequest<T[]>);
  }
  async deleteMany(store: StoreName, keys: IDBValidKey[]): Promise<void> {
    if (keys.length === 0) return;
    const db = await this.open();
    const tx = db.transaction(store, 'readwrite');
    const s = tx.objectStore(store);
    for (const k of keys) s.delete(k);
    await committed(tx);
  }

  // The notes store's writes never fail: a lost write is redone by the next change.
  /** Rejects when the note could not be written, so the store can say so and try again. */
  putNote(note: NoteRecord): Promise<void> {
    return this.put('files', note).then(() => {});
  }
  removeNote(id: string): Promise<void> {
    return this.delete('files', id).catch(() => {});
  }
  putMeta(key: string, value: unknown): Promise<void> {
    return this.put('meta', { key, value }).then(
      () => {},
      () => {},
    );
  }
  async readMeta<T>(key: string, fallback: T): Promise<T> {
    const rec = await this.get<{ key: string; value: T }>('meta', key);
    return rec ? rec.value : fallback;
  }

  /**
   * Writes the notes in one transaction: a library taken in at once would otherwise queue a
   * transaction per note. Rejects when it could not be committed (then none was written).
   */
  async putNotes(notes: readonly NoteRecord[]): Promise<void> {
    if (notes.length === 0) return;
    const db = await this.open();
    const tx = db.transaction('files', 'readwrite');
    const files = tx.objectStore('files');
    const written = committed(tx);
    try {
      for (const n of notes) files.put(n);
    } catch (e) {
      // A record that cannot be stored at all: none of the batch is, so none counts as written.
      written.catch(() => {});
      tx.abort();
      throw e;
    }
    await written;
  }

  /** Adds a snapshot, then prunes the note's history to the newest 40. */
  addSnapshot(fileId: string, content: string, name: string): Promise<void> {
    return this.addSnapshots([{ fileId, content, name }]);
  }

  /** Adds the snapshots in one transaction and prunes each note's history to the newest 40. */
  async addSnapshots(items: ReadonlyArray<Pick<SnapshotRecord, 'fileId' | 'content' | 'name'>>): Promise<void> {
    if (items.length === 0) return;
    try {
      const db = await this.open();
      const tx = db.transaction('snapshots', 'readwrite');
      const store = tx.objectStore('snapshots');
      const byNote = store.index('fileId');
      const createdAt = Date.now();
      for (const { fileId, content, name } of items) store.put({ fileId, content, name, createdAt });
      // Requests of one transaction run in order, so each count sees the snapshots just added.
      for (const fileId of new Set(items.map((i) => i.fileId))) {
        const count = byNote.count(fileId);
        count.onsuccess = () => {
          if (count.result <= SNAPSHOTS_KEPT) return;
          const all = byNote.getAll(fileId) as IDBRequest<SnapshotRecord[]>;
          all.onsuccess = () => {
            const oldest = all.result.sort((a, b) => a.createdAt - b.createdAt || a.id - b.id);
            for (const s of oldest.slice(0, oldest.length - SNAPSHOTS_KEPT)) store.delete(s.id);
          };
        };
      }
      await committed(tx);
    } catch {
      /* a lost snapshot is not worth a message */
    }
  }

  /** A note's snapshots, newest first; empty on any error. */
  async listSnapshots(fileId: string): Promise<SnapshotRecord[]> {
    try {
      const all = await this.getAllByIndex<SnapshotRecord>('snapshots', 'fileId', fileId);
      return all.sort((a, b) => b.createdAt - a.createdAt || b.id - a.id);
    } catch {
      return [];
    }
  }

  /** Clears notes, metadata and snapshots together; images stay. */
  async clearAllData(): Promise<void> {
    const db = await this.open();
    const tx = db.transaction(['files', 'meta', 'snapshots'], 'readwrite');
    for (const s of ['files', 'meta', 'snapshots'] as const) tx.objectStore(s).clear();
    await committed(tx);
  }
}

/** The open and the read that the page's head script starts before the app's code has arrived. */
const headScript = (typeof window === 'undefined' ? {} : window) as {
  kavroDbOpening?: IDBOpenDBRequest;
  kavroNotesReading?: EarlyNotesRead;
};

/** The page's shared connection. */
export const browserDb = new KavroDb(
  globalThis.indexedDB,
  headScript.kavroDbOpening,
  // Taken once: the page's global would otherwise keep the note's text for the page's life.
  () => {
    const read = headScript.kavroNotesReading;
    headScript.kavroNotesReading = undefined;
    return read;
  },
);

/** A new note with every default, overlaid with the given fields. */
export function makeNote(fields: Partial<NoteRecord> = {}, now = Date.now()): NoteRecord {
  return {
    id: newId('f_'),
    name: 'Untitled',
    content: '',
    dir: 'auto',
    autoNamed: true,
    createdAt: now,
    updatedAt: now,
    order: 1,
    ...fields,
  };
}

export function freshState(): SavedState {
  const note = makeNote();
  return {
    version: 2,
    files: [note],
    openIds: [note.id],
    activeId: note.id,
    theme: 'system',
    settings: defaultSettings(),
  };
}

/** Default settings overlaid key by key at the top level. */
export function overlaySettings(stored: unknown, base: Settings = defaultSettings()): Settings {
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return base;
  const merged = { ...base, ...(stored as Partial<Settings>) };
  return merged.ai && typeof merged.ai === 'object' ? { ...merged, ai: migrateAiSettings(merged.ai) } : merged;
}

function orderOf(n: NoteRecord): number {
  return typeof n.order === 'number' ? n.order : n.createdAt;
}

/** A sorted copy; the sort is stable, so notes of one order keep theirs. */
function sortByOrder(files: NoteRecord[]): NoteRecord[] {
  return files.slice().sort((a, b) => orderOf(a) - orderOf(b));
}

function localStore(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

/** Moves the legacy single-key state into the database; null when there is none to move. */
export async function migrateLegacy(db: KavroDb): Promise<SavedState | null> {
  const ls = localStore();
  if (!ls) return null;
  try {
    const raw = ls.getItem(LEGACY_KEY);
    if (raw === null) return null;
    const legacy = JSON.parse(raw) as { files?: unknown; activeId?: unknown; theme?: unknown };
    if (!legacy || typeof legacy !== 'object' || !Array.isArray(legacy.files) || legacy.files.length === 0) return null;
    // Order falls back to the creation time, and records without text are left out.
    const files = checkNotes(legacy.files).notes;
    if (files.length === 0) return null;
    for (const f of files) await db.put('files', f);
    const activeId = typeof legacy.activeId === 'string' ? legacy.activeId : files[0].id;
    const theme = (typeof legacy.theme === 'string' ? legacy.theme : 'system') as Theme;
    const settings = defaultSettings();
    await db.put('meta', { key: 'activeId', value: activeId });
    await db.put('meta', { key: 'theme', value: theme });
    await db.put('meta', { key: 'settings', value: settings });
    ls.removeItem(LEGACY_KEY);
    return { version: 2, files: sortByOrder(files), openIds: [activeId], activeId, theme, settings };
  } catch {
    return null;
  }
}

/** What a start shows first, before every note is read: the open note and the settings. */
export type StartState = Pick<SavedState, 'files' | 'activeId' | 'settings'>;

/**
 * The open note (as the only one of `files`) and the settings from the head script's early
 * read; null when there was none, or it found no note to show.
 */
export async function readStartState(db: KavroDb = browserDb): Promise<StartState | null> {
  try {
    const read = await db.readEarly(['settings', 'activeId']);
    if (!read) return null;
    const [note] = checkNotes(read.files).notes;
    if (!note || note.trashed || read.meta.get('activeId') !== note.id) return null;
    return { files: [note], activeId: note.id, settings: checkSettings(read.meta.get('settings') ?? null) };
  } catch {
    return null;
  }
}

/** The saved state at start; the fresh state when nothing can be read. */
export async function readSavedState(db: KavroDb = browserDb): Promise<SavedState> {
  if (!db.available) return freshState();
  try {
    // One round trip: the start waits on it.
    const { files: stored, meta } = await db.readNotesAndMeta(['theme', 'settings', 'activeId', 'openIds']);
    const metaValue = <T>(key: string, fallback: T): T => (meta.has(key) ? (meta.get(key) as T) : fallback);
    if (stored.length === 0) {
      const migrated = await migrateLegacy(db);
      if (migrated) return migrated;
      const fresh = freshState();
      await db.putNote(fresh.files[0]);
      await db.putMeta('activeId', fresh.activeId);
      return fresh;
    }
    // Records of earlier versions, or written by a fault, are mended or left out, never shown as they are.
    const { notes: sound, tally } = checkNotes(stored);
    if (sound.length === 0) return { ...freshState(), damaged: tally };
    const files = sortByOrder(sound);
    const theme = checkTheme(metaValue<unknown>('theme', 'system'));
    const settings = checkSettings(metaValue<unknown>('settings', null));
    const storedActive = metaValue<string | null>('activeId', null);
    const storedOpen = metaValue<unknown>('openIds', []);
    const live = files.filter((f) => !f.trashed);
    const candidates = live.length ? live : files;
    const ids = new StringSet(candidates.map((f) => f.id));
    const activeId = typeof storedActive === 'string' && ids.has(storedActive) ? storedActive : candidates[0].id;
    let openIds = Array.isArray(storedOpen)
      ? [...new Set((storedOpen as unknown[]).filter((id): id is string => typeof id === 'string' && ids.has(id)))]
      : [];
    if (openIds.length === 0) openIds = [activeId];
    const state: SavedState = { version: 2, files, openIds, activeId, theme, settings };
    if (tally.repaired || tally.skipped) state.damaged = tally;
    return state;
  } catch {
    return freshState();
  }
}
