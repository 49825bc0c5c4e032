// Desktop note sync: inside the host, mirrors the notes store to the notes folder, in four
// steps (numbered below in this order): 1. imports the folder once the store is ready;
// 2. takes in the changes other programs make, one listing per change event; 3. writes the
// active note 600 ms after it stops changing (2 s at most while typing goes on); 4. mirrors
// renames and deletions. A save never replaces a file that changed since the sync last saw
// it: the disk text comes in, and the user's text is merged or kept beside it.
// Host calls run one at a time, listings included: the host answers each on a thread of
// its own, so a listing taken beside a write or rename could report the folder either way.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { exposeSync } from './automation';
import {
  ALREADY_EXISTS,
  CHANGED_ON_DISK,
  FOLDER_UNAVAILABLE,
  hostApi,
  isInHost,
  onNotesChanged,
  type WriteNoteOptions,
} from './bridge';
import { makeNote } from './db';
import {
  changeDelta,
  fullListing,
  isStale,
  knownStates,
  reportedDelta,
  wholeDelta,
  type KnownStates,
  type ListedFile,
  type ListingChange,
  type ListingDelta,
  type ListingPage,
  type ReadingProgress,
  type StaleListing,
} from './listingChange';
import { detectLineEnding, toLf, withLineEnding, type LineEnding } from './lineEndings';
import { mergeLines } from './lineMerge';
import { folderOfPath, freePath, isListablePath, listablePath, noteFilePath, pathInFolder, pathKey } from './paths';

export { freePath } from './paths';
import type { NotesStore } from './store';
import { errorText, failureReason, syncLabel, syncStatusOf } from './syncStatus';
import { StringMap, StringSet } from './stringMap';
import { HASH_STEP_CHARS, textHash, textHashInSteps } from './textHash';
import type { FileState, NoteFile, NoteRecord, NotesSnapshot, SyncStatus } from './types';

export const WRITE_DELAY_MS = 600;
/** During continuous typing the file is still written at least this often. */
export const WRITE_MAX_WAIT_MS = 2000;
export const SAVED_SHOWN_MS = 1800;
/** Tabs a first start opens from the folder's notes. */
export const START_TABS = 5;
/** Notes per page of the import: each page is read, parsed and taken in well within a frame budget. */
export const IMPORT_PAGE = 300;
const WELCOME_PATH = 'Welcome to Kavro.md';

/** The notes with the welcome note, when among them, first. */
function welcomeFirst(notes: NoteRecord[]): NoteRecord[] {
  const welcome = notes.filter((n) => n.path === WELCOME_PATH);
  return welcome.length ? [...welcome, ...notes.filter((n) => n.path !== WELCOME_PATH)] : notes;
}
/** A failed save is tried again after this long (and on every change). */
export const RETRY_MS = 5000;
/** While the notes folder is missing, it is looked for this often. */
export const FOLDER_RETRY_MS = 2000;

/** What the sync needs of the host; `hostApi` and `onNotesChanged` by default. */
export interface DesktopSyncHost {
  listNotes(): Promise<NoteFile[]>;
  /**
   * Refreshes use it where present, so that they read only what changed; given the cursor of
   * the answer before, the host looks only where it saw changes. With `page`, one page of it.
   */
  listChanges?(known: KnownStates, since?: string, page?: ListingPage): Promise<ListingChange>;
  /**
   * What changed since the cursor, sending only the states of the paths the sync changed
   * itself (`mine`), so that a refresh costs what changed rather than what the page holds.
   */
  listChangesSince?(since: string, mine: KnownStates): Promise<ListingChange | StaleListing>;
  /** Resolves with `{state}` from hosts that report the written file's state. */
  writeNote(path: string, content: string, options?: WriteNoteOptions): Promise<unknown>;
  deleteNote(path: string): Promise<unknown>;
  renameNote(from: string, to: string): Promise<unknown>;
  /** Hosts without these keep the library's folders in the app alone. */
  createFolder?(path: string): Promise<unknown>;
  removeEmptyFolder?(path: string): Promise<unknown>;
  onNotesChanged(handler: () => void): () => void;
  /** The notes folder; when given, a change of folder since the last start is noticed. */
  getWorkspace?(): Promise<{ notesDir: string }>;
}

/** Something the sync did that the user should hear about, with an optional action. */
export interface SyncNotice {
  /** A later notice with the same key replaces the earlier one. */
  key?: string;
  text: string;
  action?: { label: string; run: () => void };
}

export interface DesktopSyncOptions {
  host?: DesktopSyncHost;
  /** Runs when the active note's text was replaced from disk. */
  onActiveReplaced?: () => void;
  /** Tells the user what the sync did on its own (moves that failed, …). */
  onNotice?: (notice: SyncNotice) => void;
  /** Runs just before the active note leaves because its file was deleted outside. */
  onActiveRemoved?: () => void;
}

/** Where the notes folder of the last start is kept, to tell a changed folder from deleted files. */
export const NOTES_FOLDER_KEY = 'kavro.notesFolder';

const defaultHost: DesktopSyncHost = { ...hostApi, onNotesChanged };

function noteFromFile(f: NoteFile, text: string, now: number, eol: LineEnding): NoteRecord {
  return makeNote(
    {
      name: f.name,
      content: text,
      path: f.path,
      // Listed as it is made: the next listing has nothing to mark on it.
      listedPath: f.path,
      autoNamed: false,
      dir: 'auto',
      order: now,
      ...(f.folder ? { folder: f.folder } : {}),
      ...(f.state ? { synced: { state: f.state, hash: textHash(text), eol } } : {}),
    },
    now,
  );
}

function sameState(a: FileState | undefined, b: FileState | undefined): boolean {
  return !!a && !!b && a.size === b.size && a.mtimeNs === b.mtimeNs && a.ctimeNs === b.ctimeNs && a.ino === b.ino;
}

function writtenState(answer: unknown): FileState | undefined {
  const state = (answer as { state?: FileState } | null)?.state;
  return state && typeof state === 'object' ? state : undefined;
}

/** The only note, when it is empty, file-less and still named from its (empty) text. */
function untouchedBlankNote(files: readonly NoteRecord[]): NoteRecord | undefined {
  const live = files.filter((f) => !f.trashed);
  const [only] = live;
  return live.length === 1 && only.content === '' && !only.path && only.autoNamed ? only : undefined;
}

export class DesktopSync {
  private status: SyncStatus = 'idle';
  private failureShown: string | null = null;
  private readonly statusListeners = new Set<() => void>();
  private readonly host: DesktopSyncHost;
  /** Text last written to, or read from, each path in this page (with "\n" line endings). */
  readonly known = new StringMap<string>();
  /** The file's state when that text was written or read, where the host reports it. */
  private readonly states = new StringMap<FileState>();
  /** Each file's own line-ending style where it is not "\n", put back when it is written. */
  private readonly eols = new StringMap<LineEnding>();
  /** Notes whose last save failed, with the reason; they are tried again. */
  private readonly failures = new Map<string, string>();
  /** Paths a folder took over, with the reason a save there fails; their notes wait, unsaved. */
  private readonly blocked = new Map<string, string>();
  /** Paths a note's own file was moved to, unseen by a listing yet: written, not only created. */
  private readonly moved = new Set<string>();
  /** True once the host has reported a file's state: from then on every save can be guarded. */
  private reportsStates = false;
  /** Notes other than the active one whose text must still go to their files. */
  private readonly toSend = new Set<string>();
  private folderMissing = false;
  private savedShown = false;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;

  private listed = new StringSet();
  private imported = false;
  private importing = false;
  private refreshing = false;
  /** A "notes-changed" came during the import, which takes a while in pages: a refresh follows it. */
  private changedMeanwhile = false;
  /** The host's cursor of the last listing taken in, for the next refresh. */
  private cursor: string | undefined;
  /**
   * Paths whose text or state the sync changed itself (writes, moves, refused saves), sent
   * with their states at the next two refreshes: a watcher's report can come a little late.
   */
  private touched = new Set<string>();
  private touchedEarlier = new Set<string>();
  /**
   * Paths whose held state is one the host gave with our own write. They go with every refresh
   * until a listing replaces that state: a watcher's report of the write can come after the two
   * refreshes `touched` covers, and a path sent without its state comes back in full.
   */
  private ownWrites = new Set<string>();
  /** How far the import has read the folder, while it runs in pages. */
  private reading: ReadingProgress | null = null;
  private stopped = false;
  /** What step 3 last looked at: the active note's id, text, name, folder and path. */
  private lastActive: ActiveKey | null = null;
  private pending: { id: string; text: string; since: number; timer: ReturnType<typeof setTimeout> } | null = null;
  private savedTimer: ReturnType<typeof setTimeout> | null = null;
  private previousFiles: NoteRecord[] | null = null;
  /** Notes trashed because their file vanished from a listing: their files are left alone. */
  private readonly vanished = new Set<string>();
  /** The library's folders as last mirrored (null before import): those made in it, and all shown. */
  private libraryFolders: { made: readonly string[]; shown: readonly string[] } | null = null;
  /** True while a listing is taken in: what changes then, another program did. */
  private fromDisk = false;
  /** Notes that came from the folder since the user last opened them from the notice. */
  private arrived: string[] = [];
  private queue: Promise<unknown> = Promise.resolve();
  private writing = 0;
  private readonly offs: Array<() => void> = [];

  constructor(
    private readonly store: NotesStore,
    private readonly options: DesktopSyncOptions = {},
  ) {
    this.host = options.host ?? defaultHost;
  }

  getStatus = (): SyncStatus => this.status;

  /** While the folder is taken in page by page: how many of its notes have been read. */
  getReading = (): ReadingProgress | null => this.reading;

  /** The pill's words for the status. */
  getLabel = (): string => (this.status === 'off' ? '' : syncLabel(this.status, this.failureShown));

  subscribe = (listener: () => void): (() => void) => {
    this.statusListeners.add(listener);
    return () => this.statusListeners.delete(listener);
  };

  start(): this {
    this.offs.push(this.store.subscribe(() => this.onStore()));
    this.offs.push(this.host.onNotesChanged(() => void this.refresh()));
    if (typeof window !== 'undefined') {
      // Closing the window gives the page a moment: the last keys go to the file now.
      const flush = () => this.flushPending();
      window.addEventListener('pagehide', flush);
      window.addEventListener('beforeunload', flush);
      this.offs.push(() => {
        window.removeEventListener('pagehide', flush);
        window.removeEventListener('beforeunload', flush);
      });
    }
    this.onStore();
    return this;
  }

  /** Sends a write still waiting for its pause at once; resolves when the host has it. */
  flushPending(): Promise<void> {
    const pending = this.pending;
    if (pending && !this.stopped) {
      clearTimeout(pending.timer);
      this.pending = null;
      this.send(pending.id, pending.text);
    }
    return this.settled();
  }

  /**
   * Save now (Mod+S): the active note's waiting text goes to its file at once, and "saved" shows
   * once the file holds exactly the note's text. Resolves whether it does.
   */
  async saveNow(): Promise<boolean> {
    await this.flushPending();
    const note = this.store.getSnapshot().activeFile;
    if (
      this.stopped ||
      this.pending ||
      !note?.path ||
      this.failures.has(note.id) ||
      this.known.get(note.path) !== note.content
    )
      return false;
    this.showSaved();
    this.updateStatus();
    return true;
  }

  stop(): void {
    this.stopped = true;
    for (const off of this.offs.splice(0)) off();
    if (this.pending) clearTimeout(this.pending.timer);
    this.pending = null;
    if (this.savedTimer) clearTimeout(this.savedTimer);
    if (this.retryTimer) clearTimeout(this.retryTimer);
    this.statusListeners.clear();
  }

  /** Resolves when every host call queued so far has finished. */
  settled(): Promise<void> {
    return this.queue.then(() => {});
  }

  /** True while a write waits for its pause, or the import, a listing or a write is under way. */
  busy(): boolean {
    if (this.stopped) return false;
    return (
      this.pending !== null ||
      this.writing > 0 ||
      this.importing ||
      this.refreshing ||
      (!this.imported && !this.folderMissing)
    );
  }

  /** Works the status out again from what holds now (see syncStatus.ts for the order). */
  private updateStatus(): void {
    if (this.stopped) return;
    const snap = this.store.getSnapshot();
    const failure = this.failures.values().next().value ?? snap.saveError;
    const next = syncStatusOf({
      folderMissing: this.folderMissing,
      failure,
      conflict: snap.files.some((f) => f.conflicts?.length),
      saving: this.pending !== null || this.writing > 0,
      saved: this.savedShown,
    });
    if (next === this.status && failure === this.failureShown) return;
    this.status = next;
    this.failureShown = failure;
    for (const l of [...this.statusListeners]) l();
  }

  private showSaved(): void {
    this.savedShown = true;
    if (this.savedTimer) clearTimeout(this.savedTimer);
    this.savedTimer = setTimeout(() => {
      this.savedTimer = null;
      this.savedShown = false;
      this.updateStatus();
    }, SAVED_SHOWN_MS);
  }

  private scheduleRetry(): void {
    if (this.retryTimer || this.stopped) return;
    this.retryTimer = setTimeout(
      () => {
        this.retryTimer = null;
        if (this.stopped) return;
        if (!this.imported) void this.importOnce();
        else if (this.folderMissing) void this.refresh();
        else this.kick();
      },
      this.folderMissing ? FOLDER_RETRY_MS : RETRY_MS,
    );
  }

  /** Sends every text not yet on disk: failed saves, merged notes, and the active note. */
  private kick(): void {
    if (this.stopped || !this.imported) return;
    const snap = this.store.getSnapshot();
    for (const id of new Set([...this.failures.keys(), ...this.toSend])) {
      if (id === snap.activeFile?.id) continue;
      const n = snap.files.find((f) => f.id === id);
      if (!n || (n.path && this.known.get(n.path) === n.content)) {
        this.failures.delete(id);
        continue;
      }
      this.send(id, n.content);
    }
    this.toSend.clear();
    this.lastActive = null;
    this.writeActive(snap);
    this.updateStatus();
  }

  private enqueue<T>(task: () => Promise<T>): Promise<T> {
    const run = this.queue.then(task, task);
    this.queue = run.catch(() => {});
    return run;
  }

  private onStore(): void {
    if (this.stopped) return;
    const snap = this.store.getSnapshot();
    if (!snap.ready) return;
    if (!this.imported && !this.importing && !this.folderMissing) void this.importOnce();
    this.mirror(snap);
    if (this.imported) {
      this.mirrorFolders(snap);
      this.writeActive(snap);
    }
    this.updateStatus();
  }

  // Step 1: the folder's notes come in before anything is written.
  private async importOnce(): Promise<void> {
    if (this.importing || this.imported) return;
    this.importing = true;
    try {
      await this.enqueue(async () => {
        const folderChanged = this.folderChanged();
        const present = await this.importPages();
        if (this.stopped) return;
        if (!(await folderChanged)) {
          // Paths a folder took over are no deletions: their notes wait there, unsaved.
          const blocked = await this.trashConfirmedMissing(present);
          if (blocked.length && !this.stopped) this.takeListing(blocked, { initial: true });
        }
      });
      this.folderMissing = false;
    } catch (e) {
      // A missing folder is waited for: taken for an empty one, it would trash every note.
      if (errorText(e).startsWith(FOLDER_UNAVAILABLE)) {
        this.folderMissing = true;
        this.importing = false;
        this.updateStatus();
        this.scheduleRetry();
        return;
      }
      /* otherwise the browser copy stays; writes start anyway */
    }
    this.setReading(null);
    this.importing = false;
    this.imported = true;
    const imported = this.store.getSnapshot();
    this.libraryFolders = { made: imported.settings.folders, shown: imported.folders };
    if (this.stopped) return;
    for (const n of this.store.getSnapshot().files) {
      const id = n.id;
      if (n.path && !isListablePath(n.path)) void this.enqueue(() => this.relocate(id));
    }
    this.kick();
    // What changed on disk while the import read the folder page by page comes in now.
    if (this.changedMeanwhile) {
      this.changedMeanwhile = false;
      void this.refresh();
    }
  }

  /**
   * Reads the folder a page at a time, taking each in as it comes, so that a large folder never
   * holds the page up: typing goes on meanwhile and the library shows how far it has come.
   * Resolves with every listed path.
   */
  private async importPages(): Promise<StringSet> {
    const present = new StringSet();
    const take = (files: NoteFile[], adding: boolean) => {
      for (const f of files) present.add(f.path);
      if (!this.stopped) this.takeListing(files, { initial: true, all: !adding });
    };
    if (!this.host.listChanges) {
      take(await this.host.listNotes(), false);
      return present;
    }
    const { known, clean } = await this.startKnown();
    let after: string | undefined;
    let cursor: string | undefined;
    let vanished: string[] = [];
    for (let first = true; !this.stopped; first = false) {
      // Files still as the sync last saw them are left out; every other note comes in full.
      const page = await this.host.listChanges(known, undefined, {
        limit: IMPORT_PAGE,
        ...(after === undefined ? {} : { after }),
      });
      // A host that knows no pages answers the whole listing.
      if (Array.isArray(page)) {
        take(page as NoteFile[], !first);
        break;
      }
      if (first) cursor = page.cursor;
      take(page.notes, !first);
      vanished = page.vanished;
      if (page.next === undefined || page.next === after) break;
      after = page.next;
      if (page.seen !== undefined && page.total !== undefined) this.setReading({ seen: page.seen, total: page.total });
    }
    this.cursor = cursor;
    this.takeUnchanged(clean, present, new Set(vanished));
    return present;
  }

  /**
   * The notes whose record still holds exactly what went to their file (the hash of the text
   * and the file's line endings recorded then), with the file's state at that time: an import
   * need not read those files again unless they changed. Hashing a large library takes a
   * while, so it yields now and then.
   */
  private async startKnown(): Promise<{ known: KnownStates; clean: StringMap<NoteRecord> }> {
    const known = Object.create(null) as KnownStates;
    const clean = new StringMap<NoteRecord>();
    let slice = Date.now();
    for (const n of this.store.getSnapshot().files) {
      if (!n.path || !n.synced?.eol || textHash(n.content) !== n.synced.hash) continue;
      known[n.path] = n.synced.state;
      clean.set(n.path, n);
      if (Date.now() - slice > 20) {
        await new Promise((ok) => setTimeout(ok, 0));
        slice = Date.now();
      }
    }
    return { known, clean };
  }

  /** The files the import found as the sync last saw them: their notes' texts are theirs. */
  private takeUnchanged(clean: StringMap<NoteRecord>, present: StringSet, vanished: ReadonlySet<string>): void {
    const unchanged = new StringSet();
    for (const [path, n] of clean) {
      if (present.has(path) || vanished.has(path) || !n.synced?.eol) continue;
      unchanged.add(path);
      present.add(path);
      this.known.set(path, n.content);
      this.states.set(path, n.synced.state);
      this.reportsStates = true;
      this.setEol(path, n.synced.eol);
      this.listed.add(pathKey(path));
    }
    if (unchanged.size) this.store.markListed(unchanged);
  }

  private setReading(reading: ReadingProgress | null): void {
    if (this.reading === reading) return;
    this.reading = reading;
    for (const l of [...this.statusListeners]) l();
  }

  /**
   * True when the notes folder is not the one last seen (the last start's, or the last switch's);
   * `unknown` when that cannot be told.
   */
  private async folderChanged(unknown = true): Promise<boolean> {
    if (!this.host.getWorkspace) return false;
    try {
      const { notesDir } = await this.host.getWorkspace();
      const before = globalThis.localStorage?.getItem(NOTES_FOLDER_KEY) ?? null;
      globalThis.localStorage?.setItem(NOTES_FOLDER_KEY, notesDir);
      return before !== null && before !== notesDir;
    } catch {
      return unknown;
    }
  }

  /**
   * A file deleted while the app was closed: its note goes to the Trash rather than writing the
   * file back. Only paths a listing once confirmed count, and an empty listing (a folder that is
   * gone or not mounted) trashes nothing. A path a folder took over is no deletion: its entry is
   * returned, for the note to wait there unsaved.
   */
  private async trashConfirmedMissing(present: StringSet): Promise<ListedFile[]> {
    if (present.size === 0) return [];
    const missing = this.store
      .getSnapshot()
      .files.filter((n) => n.path && n.listedPath === n.path && !present.has(n.path));
    if (missing.length === 0) return [];
    let blocked: ListedFile[] = [];
    if (this.host.listChanges) {
      // Asked with every listed file's state, so the host only looks at the missing paths again.
      const known = knownStates([...present, ...missing.map((n) => n.path!)], this.states);
      try {
        blocked = fullListing(await this.host.listChanges(known), known, new Map()).filter(
          (f) => f.blocked !== undefined,
        );
      } catch {
        /* then they count as deleted */
      }
    }
    const waiting = new Set(blocked.map((f) => f.path));
    for (const n of missing) {
      if (waiting.has(n.path!)) continue;
      this.vanished.add(n.id);
      this.store.deleteFile(n.id);
    }
    return blocked;
  }

  /** Moves a note stored under a path the listing skips (earlier versions made some) to one it finds. */
  private async relocate(id: string): Promise<string | undefined> {
    const n = this.store.getSnapshot().files.find((f) => f.id === id);
    if (!n?.path || isListablePath(n.path) || this.stopped) return n?.path;
    const from = n.path;
    const to = freePath(listablePath(from), this.takenPaths(id));
    try {
      await this.host.renameNote(from, to);
    } catch {
      // Refused or gone: the note's own text is written there at its next write.
    }
    this.forget(from);
    this.listed.add(pathKey(to));
    // Whatever is there now is the note's own file (moved, if it existed): not a stranger's.
    this.moved.add(to);
    this.store.setFilePath(id, to);
    return to;
  }

  /**
   * Takes in listed entries (on import every listed text is taken as news) and the held paths
   * that are `gone`. Costs what the entries and `gone` hold, not what the library holds.
   */
  private takeListing(files: ListedFile[], how: Taking): void {
    this.fromDisk = true;
    try {
      this.takeListingNow(files, how);
    } finally {
      this.fromDisk = false;
    }
  }

  private takeListingNow(files: ListedFile[], how: Taking): void {
    const { initial = false, anotherFolder = false, gone = [] } = how;
    // Typing an editor still holds back is compared too, and kept in the history if it loses.
    this.store.flushDrafts();
    if (how.all) this.listed = new StringSet();
    for (const path of gone) this.listed.delete(pathKey(path));
    for (const f of files) this.listed.add(pathKey(f.path));
    const paths = new StringSet(files.map((f) => f.path));
    this.store.markListed(paths);
    const snap = this.store.getSnapshot();
    // Only the notes at paths this listing names are looked up.
    const byPath = new Map<string, NoteRecord>();
    for (const path of [...gone, ...files.map((f) => f.path)]) {
      const n = this.store.visibleAt(path);
      if (n) byPath.set(path, n);
    }
    const now = Date.now();
    const fresh: NoteRecord[] = [];
    const moved = initial ? new Map<string, NoteRecord>() : this.renamedOutside(files, byPath, gone);
    for (const f of files) {
      if (f.blocked !== undefined) {
        this.block(f.path, f.blocked, byPath.get(f.path));
        continue;
      }
      if (this.blocked.size) this.blocked.delete(f.path);
      if (f.unchanged) continue;
      const text = toLf(f.content);
      const eol = detectLineEnding(f.content);
      this.setEol(f.path, eol);
      if (f.state) {
        this.states.set(f.path, f.state);
        this.reportsStates = true;
      } else this.states.delete(f.path);
      const before = initial ? undefined : this.known.get(f.path);
      const note = byPath.get(f.path);
      // Hashing every listed text on every refresh would cost a large folder dearly.
      const synced = () => (f.state ? { state: f.state, hash: textHash(text), eol } : undefined);
      const stale = (n: NoteRecord) => !sameState(n.synced?.state, f.state) || n.synced?.eol !== eol;
      if (!initial && before === text) {
        if (note && f.state && stale(note) && note.content === text) this.store.setSynced(note.id, synced());
        continue;
      }
      // Each text is held once: the note's copy when it is the same text, so the listing's can go.
      this.known.set(f.path, note && note.content === text ? note.content : text);
      const follows = moved.get(f.path);
      if (follows) {
        // Renamed or moved by another program: the same note, its caret and history kept.
        this.forget(follows.path!);
        this.store.followFile(follows.id, f);
        this.store.setSynced(follows.id, synced());
        continue;
      }
      if (!note) {
        fresh.push(noteFromFile(f, text, now, eol));
        continue;
      }
      if (note.content === text) {
        if (stale(note)) this.store.setSynced(note.id, synced());
        continue;
      }
      const replaced = initial ? this.startWith(note, text, f.state) : this.takeChange(note, before, text);
      if (!replaced) continue;
      this.store.setSynced(note.id, synced());
      if (snap.activeFile?.id === note.id) this.options.onActiveReplaced?.();
    }
    if (fresh.length) {
      // A first start's empty note gives way to what the folder holds (its welcome note). Later,
      // files that appear while the user works never take the active note, the focus or a tab.
      const blank = initial ? untouchedBlankNote(snap.files) : undefined;
      // A start takes the folder's notes into the library: tabs are what the user opens. Only
      // when nothing is open (a first start, another folder) do a few open, the welcome first.
      const opening = anotherFolder || (initial && (blank !== undefined || !snap.activeFile));
      this.store.addFiles(opening ? welcomeFirst(fresh) : fresh, { open: opening ? START_TABS : false });
      if (blank) this.store.deleteForever(blank.id);
    }
    if (initial) return;
    if (fresh.length && !anotherFolder) this.announceNew(fresh);
    for (const path of gone) {
      const n = this.store.visibleAt(path);
      if (!n?.path || !this.known.has(n.path)) continue;
      this.forget(n.path);
      this.vanished.add(n.id);
      const wasActive = this.store.getSnapshot().activeFile?.id === n.id;
      if (wasActive) this.options.onActiveRemoved?.();
      this.store.deleteFile(n.id);
      if (wasActive) {
        const id = n.id;
        this.options.onNotice?.({
          key: `deleted-${id}`,
          text: `“${n.name}” was deleted outside Kavro and moved to the Trash.`,
          action: { label: 'Restore', run: () => (this.store.restoreFile(id), this.store.openFile(id)) },
        });
      }
    }
  }

  /**
   * At start the file wins, except over a cached text newer than a file that is still exactly
   * what this sync last wrote: then the cache wins and is written. When both changed, the
   * file's text shows and the cached one is kept beside it. False when the note keeps its text.
   */
  private startWith(note: NoteRecord, text: string, state: FileState | undefined): boolean {
    const synced = note.synced;
    const edited = !!synced && textHash(note.content) !== synced.hash;
    if (edited && sameState(synced.state, state)) {
      this.toSend.add(note.id);
      return false;
    }
    if (edited) this.store.keepConflict(note.id, note.content);
    else void this.store.keepSnapshot(note.id);
    this.store.updateContent(note.id, text);
    return true;
  }

  /**
   * Another program changed a note's file. Without unsaved typing the disk text comes in;
   * with it, the two are merged when they touch different lines, and otherwise the disk text
   * shows while the user's text is kept, one click away. Never loses either.
   */
  private takeChange(note: NoteRecord, before: string | undefined, text: string): boolean {
    if (before !== undefined && note.content === before) {
      this.store.updateContent(note.id, text);
      return true;
    }
    const merged = before === undefined ? null : mergeLines(before, note.content, text);
    if (merged !== null) {
      this.store.updateContent(note.id, merged);
      this.toSend.add(note.id);
      return true;
    }
    void this.store.keepSnapshot(note.id);
    this.store.keepConflict(note.id, note.content);
    this.store.updateContent(note.id, text);
    return true;
  }

  /**
   * A folder stands where a note's file was. The note is not gone: it keeps its text and path,
   * shows why it is not saved, and its file is made again once the path is free. What was known
   * of the file is forgotten, so the folder going away is not taken for the file's deletion.
   */
  private block(path: string, reason: string, note: NoteRecord | undefined): void {
    const eol = this.eols.get(path);
    this.forget(path);
    if (eol) this.eols.set(path, eol);
    this.blocked.set(path, reason);
    if (!note) return;
    this.failures.set(note.id, failureReason(reason));
    this.scheduleRetry();
  }

  /** Most files end their lines with "\n": only the others take an entry. */
  private setEol(path: string, eol: LineEnding): void {
    if (eol === '\n') this.eols.delete(path);
    else this.eols.set(path, eol);
  }

  private forget(path: string): void {
    this.known.delete(path);
    this.states.delete(path);
    this.eols.delete(path);
  }

  /**
   * Listed files no note holds whose text is exactly what a vanished note's file last held:
   * that note's file, renamed or moved outside. New path → note.
   */
  private renamedOutside(
    files: NoteFile[],
    byPath: Map<string, NoteRecord>,
    left: readonly string[],
  ): Map<string, NoteRecord> {
    const moved = new Map<string, NoteRecord>();
    const gone: NoteRecord[] = [];
    for (const path of left) {
      const n = byPath.get(path);
      if (n && this.known.has(path)) gone.push(n);
    }
    if (gone.length === 0) return moved;
    for (const f of files) {
      if (byPath.has(f.path) || this.known.has(f.path)) continue;
      const text = toLf(f.content);
      const i = gone.findIndex((n) => this.known.get(n.path!) === text);
      if (i >= 0) moved.set(f.path, gone.splice(i, 1)[0]);
    }
    return moved;
  }

  /** A quiet notice for notes that came from the folder, counting those not opened yet. */
  private announceNew(notes: NoteRecord[]): void {
    const visible = new Set(this.store.getSnapshot().files.map((f) => f.id));
    this.arrived = [...this.arrived.filter((id) => visible.has(id)), ...notes.map((n) => n.id)];
    const ids = this.arrived;
    this.options.onNotice?.({
      key: 'new-notes',
      text: `${ids.length} new ${ids.length === 1 ? 'note' : 'notes'} from the folder`,
      action: {
        label: 'Open',
        run: () => {
          if (this.arrived === ids) this.arrived = [];
          for (const id of ids) this.store.openFile(id);
          if (ids.length) this.store.openFile(ids[0]);
        },
      },
    });
  }

  /** Step 2: one listing per "notes-changed", none while another runs. */
  refresh = async (): Promise<void> => {
    if (this.importing) this.changedMeanwhile = true;
    if (this.refreshing || this.importing || !this.imported || this.stopped) return;
    this.refreshing = true;
    try {
      await this.enqueue(async () => {
        const { delta, cursor } = await this.listForRefresh();
        // A listing that shares no file with the last may be another folder (the user switched):
        // its notes then open as at a start. The host says which.
        const last = this.listed;
        const disjoint =
          delta.whole &&
          last.size > 0 &&
          delta.files.length > 0 &&
          (delta.all || delta.gone.length === this.known.size) &&
          delta.files.every((f) => !last.has(pathKey(f.path)));
        const anotherFolder = disjoint && (await this.folderChanged(false));
        if (this.stopped) return;
        this.takeListing(delta.files, { anotherFolder, gone: delta.gone, all: delta.all });
        this.cursor = cursor;
      });
      this.folderMissing = false;
    } catch (e) {
      // Paused, not trashed: when the folder is back its files match their notes again.
      if (errorText(e).startsWith(FOLDER_UNAVAILABLE)) {
        this.folderMissing = true;
        this.scheduleRetry();
      }
      /* otherwise the next event tries again */
    } finally {
      this.refreshing = false;
    }
    if (!this.folderMissing) this.kick();
    this.updateStatus();
  };

  /**
   * Asked when the host calls before it are done, so the states match the texts held. With a
   * cursor, only the paths the sync changed itself go; when the host's watcher cannot tell what
   * changed since (notifications lost, a restart), every state does.
   */
  private async listForRefresh(): Promise<{ delta: ListingDelta; cursor?: string }> {
    if (!this.host.listChanges) return { delta: wholeDelta(await this.host.listNotes(), this.known) };
    const touched = new Set([...this.touchedEarlier, ...this.touched]);
    for (const p of this.ownWrites) {
      if (this.states.get(p)?.hash) touched.add(p);
      else this.ownWrites.delete(p);
    }
    this.touchedEarlier = this.touched;
    this.touched = new Set();
    try {
      if (this.cursor !== undefined && this.host.listChangesSince) {
        const mine = knownStates(
          [...touched].filter((p) => this.known.has(p)),
          this.states,
        );
        const answer = await this.host.listChangesSince(this.cursor, mine);
        if (!isStale(answer)) return { delta: reportedDelta(answer, mine, this.known), cursor: answer.cursor };
      }
      const known = knownStates(this.known.keys(), this.states);
      const change = await this.host.listChanges(known, this.cursor);
      return { delta: changeDelta(change, this.known), ...(Array.isArray(change) ? {} : { cursor: change.cursor }) };
    } catch (e) {
      for (const p of touched) this.touched.add(p);
      throw e;
    }
  }

  /** Paths other notes hold or the last listing reported. */
  private takenPaths(exceptId: string): Set<string> {
    const taken = new Set(this.listed.keys());
    for (const n of this.store.getSnapshot().state.files) if (n.id !== exceptId && n.path) taken.add(pathKey(n.path));
    return taken;
  }

  // Step 3: the active note follows its text to its file.
  private writeActive(snap: NotesSnapshot): void {
    const a = snap.activeFile;
    if (!a) return;
    const key = activeKey(a);
    if (this.lastActive && sameActive(this.lastActive, key)) return;
    this.lastActive = key;
    const path = a.path;
    if (!path && a.content.trim() === '') return;
    const pending = this.pending;
    const now = Date.now();
    const since = pending && pending.id === a.id ? pending.since : now;
    if (pending) {
      clearTimeout(pending.timer);
      this.pending = null;
      // Switching notes sends the other note's typing now rather than dropping it.
      if (pending.id !== a.id) this.send(pending.id, pending.text);
    }
    if (path && a.content === this.known.get(path)) {
      this.failures.delete(a.id);
      this.updateStatus();
      return;
    }
    const text = a.content;
    const id = a.id;
    // Each pause sends the text; continuous typing still sends it every WRITE_MAX_WAIT_MS.
    const delay = Math.max(0, Math.min(WRITE_DELAY_MS, since + WRITE_MAX_WAIT_MS - now));
    const timer = setTimeout(() => {
      this.pending = null;
      this.send(id, text);
    }, delay);
    this.pending = { id, text, since, timer };
    this.updateStatus();
  }

  private send(id: string, text: string): void {
    this.writing++;
    this.updateStatus();
    void this.enqueue(async () => {
      try {
        await this.write(id, text);
      } finally {
        this.writing--;
        this.updateStatus();
      }
    });
  }

  private async write(id: string, text: string): Promise<void> {
    // The path is read when the write runs, so a rename queued before it is followed;
    // a note that left meanwhile has had its file deleted and is not written back.
    const note = this.store.getSnapshot().files.find((f) => f.id === id);
    let path = note?.path && !isListablePath(note.path) ? await this.relocate(id) : note?.path;
    if (note && !path && !this.stopped) {
      // The file is named at the first write, after a pause, not at the first key: a note
      // typed as "Window note" gets Window-note.md rather than W.md. Fixed from then on.
      path = freePath(noteFilePath(note), this.takenPaths(id));
      this.takePath(id, path);
    }
    if (this.stopped || !note || !path) return;
    if (this.folderMissing) {
      this.failures.set(id, 'Notes folder missing');
      return;
    }
    if (this.reportsStates && this.known.has(path) && !this.states.has(path)) {
      // Renamed by us and not listed since: another program may have written it after the
      // rename, and a save without its state would go over that. The listing comes first.
      this.toSend.add(id);
      void this.refresh();
      return;
    }
    const taken = this.takenPaths(id);
    for (;;) {
      // Where nothing is known to be, the file is only created: an unlisted file (not UTF-8,
      // say) is never replaced, and the note takes the next free name instead.
      const exclusive = !this.known.has(path) && !this.states.has(path) && !this.moved.has(path);
      try {
        const answer = await this.host.writeNote(path, withLineEnding(text, this.eols.get(path) ?? '\n'), {
          expected: this.states.get(path),
          exclusive,
        });
        const state = writtenState(answer);
        this.known.set(path, text);
        this.touched.add(path);
        if (state) {
          this.states.set(path, state);
          if (state.hash) this.ownWrites.add(path);
          this.reportsStates = true;
          this.noteWritten(id, path, state, text);
        } else this.states.delete(path);
        this.listed.add(pathKey(path));
        this.moved.delete(path);
        this.blocked.delete(path);
        this.failures.delete(id);
        if (!this.stopped) this.showSaved();
        return;
      } catch (e) {
        const message = errorText(e);
        const blockedBy = this.blocked.get(path);
        if (blockedBy !== undefined && message.startsWith(ALREADY_EXISTS)) {
          // The folder is still there (or a file took its place, which the next listing shows
          // beside the note): the note keeps its path and waits rather than moving.
          this.failures.set(id, failureReason(blockedBy));
          this.scheduleRetry();
          return;
        }
        if (exclusive && message.startsWith(ALREADY_EXISTS) && taken.size < 10_000) {
          taken.add(pathKey(path));
          path = freePath(noteFilePath(note), taken);
          this.takePath(id, path);
          continue;
        }
        if (message.startsWith(CHANGED_ON_DISK)) {
          // Someone else wrote the file: take their text in (the listing merges or keeps both)
          // and send ours again from there. Without a known state the file itself is read: what
          // changed it may have sent the host's watcher no notification (a change of flags).
          this.states.delete(path);
          this.touched.add(path);
          this.failures.delete(id);
          this.toSend.add(id);
          void this.refresh();
          return;
        }
        if (message.startsWith(FOLDER_UNAVAILABLE)) this.folderMissing = true;
        this.failures.set(id, failureReason(message));
        this.scheduleRetry();
        return;
      }
    }
  }

  /**
   * The note records what went to its file. A very long text is hashed a step at a time after
   * the save, not in one long task; a later save or listing of the file stands over it.
   */
  private noteWritten(id: string, path: string, state: FileState, text: string): void {
    const eol = this.eols.get(path) ?? '\n';
    if (text.length <= HASH_STEP_CHARS) {
      this.store.setSynced(id, { state, hash: textHash(text), eol });
      return;
    }
    void textHashInSteps(text).then((hash) => {
      if (!this.stopped && this.states.get(path) === state) this.store.setSynced(id, { state, hash, eol });
    });
  }

  private takePath(id: string, path: string): void {
    if (this.lastActive?.id === id) this.lastActive = { ...this.lastActive, path };
    this.store.setFilePath(id, path);
  }

  // Step 4: renames and deletions, only when ids, names, paths or auto-naming change.
  private mirror(snap: NotesSnapshot): void {
    const files = snap.files;
    const before = this.previousFiles;
    this.previousFiles = files;
    // The last list seen carries the names and paths of the last comparison (same signature),
    // so nothing per note is kept besides it.
    if (!before || sameSignature(before, files)) return;
    const previous = new StringMap<NoteRecord>();
    for (const n of before) previous.set(n.id, n);
    const current = new StringSet();
    for (const n of files) current.add(n.id);
    for (const [id, seen] of previous) {
      if (current.has(id) || !seen.path) continue;
      if (this.vanished.delete(id)) continue;
      const path = seen.path;
      this.forget(path);
      this.blocked.delete(path);
      this.failures.delete(id);
      void this.enqueue(async () => {
        await this.host.deleteNote(path);
        this.listed.delete(pathKey(path));
      }).catch(() => {});
    }
    // A note back from the Trash (or from another page) gets its file again.
    for (const n of files) {
      if (previous.has(n.id) || !n.path || this.known.get(n.path) === n.content) continue;
      const id = n.id;
      void this.enqueue(async () => this.writeBack(id));
    }
    // A path that changed with the name came from the disk (a rename outside): nothing to move.
    const failed: string[] = [];
    let moves = 0;
    for (const n of files) {
      const was = previous.get(n.id);
      if (!was?.path || !n.path || was.path !== n.path) continue;
      const renamed = !n.autoNamed && was.name !== n.name;
      if (!renamed && (was.folder ?? '') === (n.folder ?? '')) continue;
      const id = n.id;
      moves++;
      void this.enqueue(async () => {
        if (!(await this.rename(id, renamed))) failed.push(id);
      });
    }
    if (moves) void this.enqueue(async () => this.reportFailedMoves(failed));
  }

  /**
   * A folder made in the library is made in the notes folder. A folder that leaves the library
   * by the user's hand (renamed, deleted, its last note moved or trashed) leaves the notes folder
   * once its notes have moved out, their moves being queued first, and only when nothing at all
   * is left in it. Folders emptied by another program are that program's to remove.
   */
  private mirrorFolders(snap: NotesSnapshot): void {
    const before = this.libraryFolders;
    const made = snap.settings.folders;
    const shown = snap.folders;
    if (!before || (before.made === made && sameList(before.shown, shown))) return;
    this.libraryFolders = { made, shown };
    const { createFolder, removeEmptyFolder } = this.host;
    if (createFolder && before.made !== made) {
      const had = new Set(before.made);
      for (const f of made) {
        if (had.has(f)) continue;
        void this.enqueue(() => createFolder.call(this.host, f)).catch((e: unknown) => {
          if (!this.stopped)
            this.options.onNotice?.({
              text: `Couldn’t make the folder “${f}” in the notes folder: ${failureReason(e)}.`,
            });
        });
      }
    }
    if (!removeEmptyFolder || this.fromDisk) return;
    const has = new Set(shown);
    const left = before.shown.filter((f) => !has.has(f)).sort((a, b) => b.length - a.length);
    for (const f of left) void this.enqueue(() => removeEmptyFolder.call(this.host, f)).catch(() => {});
  }

  /** Writes a returning note's file, at a free path when another note or file took its own. */
  private writeBack(id: string): void {
    const n = this.store.getSnapshot().files.find((f) => f.id === id);
    if (!n?.path || this.stopped || this.known.get(n.path) === n.content) return;
    const taken = this.takenPaths(id);
    if (taken.has(pathKey(n.path))) this.store.setFilePath(id, freePath(n.path, taken));
    // A write still waiting from before the note left holds older text: this one replaces it.
    if (this.pending?.id === id) {
      clearTimeout(this.pending.timer);
      this.pending = null;
    }
    this.send(id, n.content);
  }

  private reportFailedMoves(ids: string[]): void {
    if (ids.length === 0 || this.stopped) return;
    const names = ids.map((id) => this.store.getSnapshot().files.find((f) => f.id === id)?.name ?? 'Untitled');
    const shown =
      names
        .slice(0, 3)
        .map((n) => `“${n}”`)
        .join(', ') + (names.length > 3 ? ` and ${names.length - 3} more` : '');
    this.options.onNotice?.({
      text: `Couldn’t move ${shown}: ${names.length === 1 ? 'it stays' : 'they stay'} where ${names.length === 1 ? 'its file is' : 'their files are'}.`,
    });
  }

  /**
   * Moves a note's file to follow its name (`renamed`) or its folder; false when the host
   * refused, and then a moved note goes back to the folder its file is in.
   */
  private async rename(id: string, renamed: boolean): Promise<boolean> {
    const n = this.store.getSnapshot().files.find((f) => f.id === id);
    if (!n?.path || this.stopped) return true;
    const from = n.path;
    const wanted = renamed && !n.autoNamed ? noteFilePath(n) : pathInFolder(from, n.folder);
    if (wanted === from) return true;
    const taken = this.takenPaths(id);
    taken.delete(pathKey(from)); // its own file never blocks it
    const to = freePath(wanted, taken);
    if (to === from) return true;
    let answer: unknown;
    try {
      answer = await this.host.renameNote(from, to);
    } catch {
      // The note keeps its old path, so its next write lands on its own file.
      const stayed = folderOfPath(from);
      if ((this.store.getSnapshot().files.find((f) => f.id === id)?.folder ?? '') !== stayed)
        this.store.setFolder(id, stayed);
      return false;
    }
    const text = this.known.get(from);
    const before = this.states.get(from);
    this.known.set(to, text ?? '');
    this.touched.add(to);
    const eol = this.eols.get(from);
    if (eol) this.eols.set(to, eol);
    this.forget(from);
    // A move changes the file's change time. Hosts that answer the moved file's state let the
    // next save expect it, and a restart know the file as the sync's own.
    // Only a file that had not changed since the sync saw it holds the text it knows: a move
    // keeps the inode, size and modification time and changes only the change time.
    const state = writtenState(answer);
    const unchanged =
      !!state && !!before && before.ino === state.ino && before.size === state.size && before.mtimeNs === state.mtimeNs;
    if (state && text !== undefined && unchanged) {
      this.states.set(to, state);
      this.store.setSynced(id, { state, hash: textHash(text) });
    }
    this.listed.delete(pathKey(from));
    this.listed.add(pathKey(to));
    const latest = this.store.getSnapshot().files.find((f) => f.id === id);
    if (latest) {
      if (latest.id === this.store.getSnapshot().activeFile?.id) {
        this.lastActive = { ...activeKey(latest), path: to };
      }
      this.store.setFilePath(id, to);
    }
    return true;
  }
}

/** How a listing is taken in (see takeListing). */
interface Taking {
  /** The first import: every listed text is news, and nothing counts as gone. */
  initial?: boolean;
  /** The user switched folders: the notes open as at a start. */
  anotherFolder?: boolean;
  /** The entries are everything listed: the listed paths start over from them. */
  all?: boolean;
  /** Held paths that left the listing. */
  gone?: readonly string[];
}

type ActiveKey = Pick<NoteRecord, 'id' | 'content' | 'name' | 'folder' | 'path'>;

function activeKey(n: NoteRecord): ActiveKey {
  return { id: n.id, content: n.content, name: n.name, folder: n.folder, path: n.path };
}

function sameActive(a: ActiveKey, b: ActiveKey): boolean {
  return a.id === b.id && a.content === b.content && a.name === b.name && a.folder === b.folder && a.path === b.path;
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

function sameSignature(a: NoteRecord[], b: NoteRecord[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i];
    const y = b[i];
    if (x === y) continue;
    if (x.id !== y.id || x.name !== y.name || x.path !== y.path || x.folder !== y.folder || x.autoNamed !== y.autoNamed)
      return false;
  }
  return true;
}

/** Starts the sync over a store; call `stop()` when done. */
export function startDesktopSync(store: NotesStore, options?: DesktopSyncOptions): DesktopSync {
  return new DesktopSync(store, options).start();
}

/** What the view hears from the sync; each is optional. */
export type DesktopSyncCallbacks = Pick<DesktopSyncOptions, 'onActiveReplaced' | 'onNotice' | 'onActiveRemoved'>;

export interface SyncView {
  status: SyncStatus;
  /** The pill's words; empty when "off". */
  label: string;
  /** While the notes folder is taken in page by page, how far it has come; null otherwise. */
  reading: ReadingProgress | null;
  /** `DesktopSync.saveNow`; resolves false outside the host. */
  saveNow: () => Promise<boolean>;
}

/** Runs the desktop note sync while mounted inside the host; "off" elsewhere. */
export function useDesktopSync(store: NotesStore, callbacks: DesktopSyncCallbacks = {}): SyncView {
  const [view, setView] = useState<Omit<SyncView, 'saveNow'>>(() =>
    isInHost()
      ? { status: 'idle', label: syncLabel('idle', null), reading: null }
      : { status: 'off', label: '', reading: null },
  );
  const latest = useRef(callbacks);
  latest.current = callbacks;
  const running = useRef<DesktopSync | null>(null);
  useEffect(() => {
    if (!isInHost()) return;
    const sync = new DesktopSync(store, {
      onActiveReplaced: () => latest.current.onActiveReplaced?.(),
      onNotice: (n) => latest.current.onNotice?.(n),
      onActiveRemoved: () => latest.current.onActiveRemoved?.(),
    });
    running.current = sync;
    const show = () => setView({ status: sync.getStatus(), label: sync.getLabel(), reading: sync.getReading() });
    sync.subscribe(show);
    sync.start();
    show();
    const hide = exposeSync(sync);
    return () => {
      hide();
      running.current = null;
      sync.stop();
    };
  }, [store]);
  const saveNow = useCallback(() => running.current?.saveNow() ?? Promise.resolve(false), []);
  return useMemo(() => ({ ...view, saveNow }), [view, saveNow]);
}
