// Desktop note sync: inside the host, mirrors the notes store to the notes folder. Imports
// the folder once the store is ready, writes the active note 600 ms after it stops
// changing, mirrors renames and deletions, and takes in changes other programs make.
// Host calls run one at a time, listings included: the host answers each on a thread of
// its own, so a listing taken beside a write or rename could report the folder either way.
import { useCallback, useEffect, useRef, useState } from 'react';
import { hostApi, isInHost, onNotesChanged } from './bridge';
import { makeNote } from './db';
import { fullListing, knownStates, type KnownStates, type ListedFile, type ListingChange } from './listingChange';
import { folderOfPath, freePath, isListablePath, listablePath, noteFilePath, pathInFolder, pathKey } from './paths';

export { freePath } from './paths';
import type { NotesStore } from './store';
import type { FileState, NoteFile, NoteRecord, NotesSnapshot, SyncStatus } from './types';

export const WRITE_DELAY_MS = 600;
export const SAVED_SHOWN_MS = 1800;
/** Tabs a first start opens from the folder's notes. */
export const START_TABS = 5;
const WELCOME_PATH = 'Welcome to Kavro.md';

/** The notes with the welcome note, when among them, first. */
function welcomeFirst(notes: NoteRecord[]): NoteRecord[] {
  const welcome = notes.filter((n) => n.path === WELCOME_PATH);
  return welcome.length ? [...welcome, ...notes.filter((n) => n.path !== WELCOME_PATH)] : notes;
}

/** What the sync needs of the host; `hostApi` and `onNotesChanged` by default. */
export interface DesktopSyncHost {
  listNotes(): Promise<NoteFile[]>;
  /** Refreshes use it where present, so that they read only what changed. */
  listChanges?(known: KnownStates): Promise<ListingChange>;
  writeNote(path: string, content: string): Promise<unknown>;
  deleteNote(path: string): Promise<unknown>;
  renameNote(from: string, to: string): Promise<unknown>;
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

interface Seen {
  name: string;
  path?: string;
  folder?: string;
  autoNamed: boolean;
}

function noteFromFile(f: NoteFile, now: number): NoteRecord {
  return makeNote(
    { name: f.name, content: f.content, path: f.path, autoNamed: false, dir: 'auto', order: now, ...(f.folder ? { folder: f.folder } : {}) },
    now,
  );
}

/** The only note, when it is empty, file-less and still named from its (empty) text. */
function untouchedBlankNote(files: readonly NoteRecord[]): NoteRecord | undefined {
  const live = files.filter((f) => !f.trashed);
  const [only] = live;
  return live.length === 1 && only.content === '' && !only.path && only.autoNamed ? only : undefined;
}

export class DesktopSync {
  private status: SyncStatus = 'idle';
  private readonly statusListeners = new Set<() => void>();
  private readonly host: DesktopSyncHost;
  /** Text last written to, or read from, each path in this page. */
  readonly known = new Map<string, string>();
  /** The file's state when that text was written or read, where the host reports it. */
  private readonly states = new Map<string, FileState>();
  private listed = new Set<string>();
  private imported = false;
  private importing = false;
  private refreshing = false;
  private stopped = false;
  /** What step 2 last looked at: the active note's id, text, name, folder and path. */
  private lastActive: ActiveKey | null = null;
  private pending: { id: string; text: string; timer: ReturnType<typeof setTimeout> } | null = null;
  private savedTimer: ReturnType<typeof setTimeout> | null = null;
  private previous: Map<string, Seen> | null = null;
  private previousFiles: NoteRecord[] | null = null;
  /** Notes trashed because their file vanished from a listing: their files are left alone. */
  private readonly vanished = new Set<string>();
  /** Notes that came from the folder since the user last opened them from the notice. */
  private arrived: string[] = [];
  private queue: Promise<unknown> = Promise.resolve();
  private writing = 0;
  private readonly offs: Array<() => void> = [];

  constructor(private readonly store: NotesStore, private readonly options: DesktopSyncOptions = {}) {
    this.host = options.host ?? defaultHost;
  }

  getStatus = (): SyncStatus => this.status;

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
    if (this.stopped || this.pending || !note?.path || this.known.get(note.path) !== note.content) return false;
    this.showSaved();
    return true;
  }

  private showSaved(): void {
    this.setStatus('saved');
    if (this.savedTimer) clearTimeout(this.savedTimer);
    this.savedTimer = setTimeout(() => {
      this.savedTimer = null;
      if (this.status === 'saved') this.setStatus('idle');
    }, SAVED_SHOWN_MS);
  }

  stop(): void {
    this.stopped = true;
    for (const off of this.offs.splice(0)) off();
    if (this.pending) clearTimeout(this.pending.timer);
    this.pending = null;
    if (this.savedTimer) clearTimeout(this.savedTimer);
    this.statusListeners.clear();
  }

  /** Resolves when every host call queued so far has finished. */
  settled(): Promise<void> {
    return this.queue.then(() => {});
  }

  private setStatus(s: SyncStatus): void {
    if (this.status === s) return;
    this.status = s;
    for (const l of [...this.statusListeners]) l();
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
    if (!this.imported && !this.importing) void this.importOnce();
    this.mirror(snap);
    if (this.imported) this.writeActive(snap);
  }

  // Step 1: the folder's notes come in before anything is written.
  private async importOnce(): Promise<void> {
    this.importing = true;
    try {
      await this.enqueue(async () => {
        const [files, folderChanged] = await Promise.all([this.host.listNotes(), this.folderChanged()]);
        if (this.stopped) return;
        if (!folderChanged) this.trashConfirmedMissing(files);
        this.takeListing(files, true);
      });
    } catch {
      /* the browser copy stays; writes start anyway */
    } finally {
      this.importing = false;
      this.imported = true;
    }
    if (this.stopped) return;
    for (const n of this.store.getSnapshot().files) {
      const id = n.id;
      if (n.path && !isListablePath(n.path)) void this.enqueue(() => this.relocate(id));
    }
    this.writeActive(this.store.getSnapshot());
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
   * gone or not mounted) trashes nothing.
   */
  private trashConfirmedMissing(files: NoteFile[]): void {
    if (files.length === 0) return;
    const present = new Set(files.map((f) => f.path));
    for (const n of this.store.getSnapshot().files) {
      if (!n.path || n.listedPath !== n.path || present.has(n.path)) continue;
      this.vanished.add(n.id);
      this.store.deleteFile(n.id);
    }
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
    this.known.delete(from);
    this.listed.add(pathKey(to));
    this.store.setFilePath(id, to);
    return to;
  }

  /** Takes in a listing; on import every listed text is taken as news. */
  private takeListing(files: ListedFile[], initial: boolean, anotherFolder = false): void {
    // Typing an editor still holds back is compared too, and kept in the history if it loses.
    this.store.flushDrafts();
    this.listed = new Set(files.map((f) => pathKey(f.path)));
    this.store.markListed(new Set(files.map((f) => f.path)));
    const snap = this.store.getSnapshot();
    const byPath = new Map<string, NoteRecord>();
    for (const n of snap.files) if (n.path) byPath.set(n.path, n);
    const now = Date.now();
    const fresh: NoteRecord[] = [];
    const moved = initial ? new Map<string, NoteRecord>() : this.renamedOutside(files, byPath);
    for (const f of files) {
      if (f.unchanged) continue;
      if (f.state) this.states.set(f.path, f.state);
      else this.states.delete(f.path);
      const before = initial ? undefined : this.known.get(f.path);
      if (!initial && before === f.content) continue;
      const note = byPath.get(f.path);
      // Each text is held once: the note's copy when it is the same text, so the listing's can go.
      this.known.set(f.path, note && note.content === f.content ? note.content : f.content);
      const follows = moved.get(f.path);
      if (follows) {
        // Renamed or moved by another program: the same note, its caret and history kept.
        this.known.delete(follows.path!);
        this.store.followFile(follows.id, f);
        continue;
      }
      if (!note) {
        fresh.push(noteFromFile(f, now));
        continue;
      }
      if (note.content === f.content) continue;
      // Text typed but not written yet goes into the history before the file's text wins.
      if (note.content !== before) void this.store.keepSnapshot(note.id);
      this.store.updateContent(note.id, f.content);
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
    const present = new Set(files.map((f) => f.path));
    for (const n of this.store.getSnapshot().files) {
      if (!n.path || present.has(n.path) || !this.known.has(n.path)) continue;
      this.known.delete(n.path);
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
   * Listed files no note holds whose text is exactly what a vanished note's file last held:
   * that note's file, renamed or moved outside. New path → note.
   */
  private renamedOutside(files: NoteFile[], byPath: Map<string, NoteRecord>): Map<string, NoteRecord> {
    const moved = new Map<string, NoteRecord>();
    const present = new Set(files.map((f) => f.path));
    const gone = [...byPath.values()].filter((n) => !present.has(n.path!) && this.known.has(n.path!));
    if (gone.length === 0) return moved;
    for (const f of files) {
      if (byPath.has(f.path) || this.known.has(f.path)) continue;
      const i = gone.findIndex((n) => this.known.get(n.path!) === f.content);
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

  /** Step 5: one listing per "notes-changed", none while another runs. */
  refresh = async (): Promise<void> => {
    if (this.refreshing || this.importing || !this.imported || this.stopped) return;
    this.refreshing = true;
    try {
      await this.enqueue(async () => {
        const files = await this.listForRefresh();
        // A listing that shares no file with the last may be another folder (the user switched):
        // its notes then open as at a start. The host says which.
        const last = this.listed;
        const disjoint = last.size > 0 && files.length > 0 && files.every((f) => !last.has(pathKey(f.path)));
        const anotherFolder = disjoint && (await this.folderChanged(false));
        if (!this.stopped) this.takeListing(files, false, anotherFolder);
      });
    } catch {
      /* the next event tries again */
    } finally {
      this.refreshing = false;
    }
  };

  /** Asked when the host calls before it are done, so the states match the texts held. */
  private async listForRefresh(): Promise<ListedFile[]> {
    if (!this.host.listChanges) return this.host.listNotes();
    const known = knownStates(this.known.keys(), this.states);
    return fullListing(await this.host.listChanges(known), known, this.known);
  }

  /** Paths other notes hold or the last listing reported. */
  private takenPaths(exceptId: string): Set<string> {
    const taken = new Set(this.listed);
    for (const n of this.store.getSnapshot().state.files) if (n.id !== exceptId && n.path) taken.add(pathKey(n.path));
    return taken;
  }

  // Step 2: the active note follows its text to its file.
  private writeActive(snap: NotesSnapshot): void {
    const a = snap.activeFile;
    if (!a) return;
    const key = activeKey(a);
    if (this.lastActive && sameActive(this.lastActive, key)) return;
    this.lastActive = key;
    const path = a.path;
    if (!path && a.content.trim() === '') return;
    const pending = this.pending;
    if (pending) {
      clearTimeout(pending.timer);
      this.pending = null;
      // Switching notes sends the other note's typing now rather than dropping it.
      if (pending.id !== a.id) this.send(pending.id, pending.text);
    }
    if (path && a.content === this.known.get(path)) {
      if (pending && pending.id === a.id && this.status === 'saving' && this.writing === 0) this.setStatus('idle');
      return;
    }
    this.setStatus('saving');
    const text = a.content;
    const id = a.id;
    const timer = setTimeout(() => {
      this.pending = null;
      this.send(id, text);
    }, WRITE_DELAY_MS);
    this.pending = { id, text, timer };
  }

  private send(id: string, text: string): void {
    this.setStatus('saving');
    this.writing++;
    void this.enqueue(async () => {
      try {
        await this.write(id, text);
      } finally {
        this.writing--;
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
      if (this.lastActive?.id === id) this.lastActive = { ...this.lastActive, path };
      this.store.setFilePath(id, path);
    }
    if (this.stopped || !path) {
      if (!this.pending && this.status === 'saving') this.setStatus('idle');
      return;
    }
    try {
      await this.host.writeNote(path, text);
      this.known.set(path, text);
      if (this.stopped || this.pending) return;
      this.showSaved();
    } catch {
      if (!this.pending) this.setStatus('idle');
    }
  }

  // Step 4: renames and deletions, only when ids, names, paths or auto-naming change.
  private mirror(snap: NotesSnapshot): void {
    const files = snap.files;
    if (this.previousFiles && sameSignature(this.previousFiles, files)) {
      this.previousFiles = files;
      return;
    }
    this.previousFiles = files;
    const current = new Map<string, Seen>();
    for (const n of files) current.set(n.id, { name: n.name, path: n.path, folder: n.folder, autoNamed: n.autoNamed });
    const previous = this.previous;
    this.previous = current;
    if (!previous) return;
    for (const [id, seen] of previous) {
      if (current.has(id) || !seen.path) continue;
      if (this.vanished.delete(id)) continue;
      const path = seen.path;
      this.known.delete(path);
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
    const shown = names.slice(0, 3).map((n) => `“${n}”`).join(', ') + (names.length > 3 ? ` and ${names.length - 3} more` : '');
    this.options.onNotice?.({ text: `Couldn’t move ${shown}: ${names.length === 1 ? 'it stays' : 'they stay'} where ${names.length === 1 ? 'its file is' : 'their files are'}.` });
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
    try {
      await this.host.renameNote(from, to);
    } catch {
      // The note keeps its old path, so its next write lands on its own file.
      const stayed = folderOfPath(from);
      if ((this.store.getSnapshot().files.find((f) => f.id === id)?.folder ?? '') !== stayed) this.store.setFolder(id, stayed);
      return false;
    }
    this.known.set(to, this.known.get(from) ?? '');
    this.known.delete(from);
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

type ActiveKey = Pick<NoteRecord, 'id' | 'content' | 'name' | 'folder' | 'path'>;

function activeKey(n: NoteRecord): ActiveKey {
  return { id: n.id, content: n.content, name: n.name, folder: n.folder, path: n.path };
}

function sameActive(a: ActiveKey, b: ActiveKey): boolean {
  return a.id === b.id && a.content === b.content && a.name === b.name && a.folder === b.folder && a.path === b.path;
}

function sameSignature(a: NoteRecord[], b: NoteRecord[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i];
    const y = b[i];
    if (x === y) continue;
    if (x.id !== y.id || x.name !== y.name || x.path !== y.path || x.folder !== y.folder || x.autoNamed !== y.autoNamed) return false;
  }
  return true;
}

/** Starts the sync over a store; call `stop()` when done. */
export function startDesktopSync(store: NotesStore, options?: DesktopSyncOptions): DesktopSync {
  return new DesktopSync(store, options).start();
}

/** What the view hears from the sync; each is optional. */
export type DesktopSyncCallbacks = Pick<DesktopSyncOptions, 'onActiveReplaced' | 'onNotice' | 'onActiveRemoved'>;

export interface DesktopSyncState {
  status: SyncStatus;
  /** `DesktopSync.saveNow`; resolves false outside the host. */
  saveNow: () => Promise<boolean>;
}

/** Runs the desktop note sync while mounted inside the host; status "off" elsewhere. */
export function useDesktopSync(store: NotesStore, callbacks: DesktopSyncCallbacks = {}): DesktopSyncState {
  const [status, setStatus] = useState<SyncStatus>(() => (isInHost() ? 'idle' : 'off'));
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
    sync.subscribe(() => setStatus(sync.getStatus()));
    sync.start();
    setStatus(sync.getStatus());
    return () => {
      running.current = null;
      sync.stop();
    };
  }, [store]);
  const saveNow = useCallback(() => running.current?.saveNow() ?? Promise.resolve(false), []);
  return { status, saveNow };
}
