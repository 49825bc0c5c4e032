// The notes store: the one owner of notes, tabs, theme and settings in a page. Views read
// it through subscribe/getSnapshot (see react.ts) and change it only through its named
// operations. Beside it: persistPass.ts writes its changes, snapshotSpacing.ts keeps versions,
// pageMessages.ts tells other pages, pageLifecycle.ts flushes when the page goes.
//
// Invariants (the persist pass and the desktop sync rely on them):
// - State is replaced, never edited in place: each operation makes new records for the notes
//   it changes and keeps the same objects for the others, and listeners run after each change.
// - `updatedAt` moves only for edits the user made (and outside text taken in); bookkeeping the
//   sync records (`setSynced`, `markListed`, kept conflicts) leaves it, so it never wins a
//   cross-page race or reads as new typing.
// - Anything that reads or replaces note texts from elsewhere first has the editors' held typing
//   sent (`flushDrafts`), so a replaced text is always the one the user saw.
// - The active note is an open, visible note or null; closing or trashing it hands the focus to
//   the neighbouring tab, never to a note the user did not have open.
// - Text a change on disk displaced stays in the note's `conflicts` until the user settles it;
//   restoring it keeps the disk version in the history first.
import { browserDb, freshState, makeNote, overlaySettings, readSavedState, type KavroDb } from './db';
import { displayTitle } from './displayTitle';
import { FolderSync, folderSync as pageFolderSync } from './folderSync';
import { inSafeView, onPageExit } from './pageLifecycle';
import { defaultChannel, PageMessages, type SyncChannel, type SyncMessage } from './pageMessages';
import { normalizeFolder } from './paths';
import { PersistPass, PersistTimer, persistMaxWait } from './persistPass';
import { SnapshotSpacing } from './snapshotSpacing';
import { StringMap } from './stringMap';
import { defaultSettings } from './types';
import type { NoteRecord, NotesSnapshot, SavedState, Settings, StoreState, SyncedFile, TextDir, Theme } from './types';

export const THEME_KEY = 'kavro.theme';

export interface NotesStoreOptions {
  db?: KavroDb;
  folderSync?: FolderSync;
  /** A channel to other pages; by default a BroadcastChannel "kavro-sync" where there is one. */
  channel?: SyncChannel | null;
  /** Flush on page hide and unload (default true where there is a window). */
  listenPage?: boolean;
  now?: () => number;
  /** The saved state when it is being read already; read from `db` otherwise. */
  saved?: Promise<SavedState>;
  /** Start with no note open (the safe view after a failure): the library shows instead. */
  safe?: boolean;
}

export interface AddFilesOptions {
  dedupeByName?: boolean;
  /**
   * False: the notes join the library without opening as tabs or taking the active note. A
   * number: only that many of them, from the first, open. The first opened becomes active.
   */
  open?: boolean | number;
}

type Listener = () => void;

function loadingState(): StoreState {
  return {
    version: 2,
    files: [],
    openIds: [],
    activeId: null,
    theme: 'system',
    settings: defaultSettings(),
    ready: false,
    folderConnected: false,
    saveError: null,
  };
}

function derive(state: StoreState): NotesSnapshot {
  const files: NoteRecord[] = [];
  const trashedFiles: NoteRecord[] = [];
  // Only open notes are indexed: this runs on every keystroke over every note.
  const open = new Set(state.openIds);
  const openById = new Map<string, NoteRecord>();
  const folderSet = new Set(state.settings.folders);
  for (const f of state.files) {
    if (f.trashed) {
      trashedFiles.push(f);
      continue;
    }
    files.push(f);
    if (open.has(f.id)) openById.set(f.id, f);
    if (f.folder) folderSet.add(f.folder);
  }
  const openFiles = state.openIds.map((id) => openById.get(id)).filter((f): f is NoteRecord => !!f);
  const activeFile =
    state.activeId === null
      ? null
      : (openById.get(state.activeId) ?? files.find((f) => f.id === state.activeId) ?? null);
  const folders = [...folderSet].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return {
    state,
    files,
    openFiles,
    activeFile,
    trashedFiles,
    folders,
    theme: state.theme,
    settings: state.settings,
    ready: state.ready,
    folderConnected: state.folderConnected,
    saveError: state.saveError,
  };
}

/**
 * The snapshot after one note was replaced by `after`, from the one before, without a pass over
 * every note: the note keeps its place, its folder and whether it is in the Trash, and the tabs
 * and settings stay. Null when that does not hold (the full derive then runs).
 */
function deriveEdit(
  prev: NotesSnapshot,
  state: StoreState,
  before: NoteRecord,
  after: NoteRecord,
): NotesSnapshot | null {
  const was = prev.state;
  if (
    state.openIds !== was.openIds ||
    state.activeId !== was.activeId ||
    state.settings !== was.settings ||
    !!before.trashed !== !!after.trashed ||
    before.folder !== after.folder
  )
    return null;
  const list = before.trashed ? prev.trashedFiles : prev.files;
  const at = list.indexOf(before);
  if (at < 0) return null;
  const replaced = list.slice();
  replaced[at] = after;
  return {
    ...prev,
    state,
    files: before.trashed ? prev.files : replaced,
    trashedFiles: before.trashed ? replaced : prev.trashedFiles,
    openFiles: prev.openFiles.includes(before) ? prev.openFiles.map((f) => (f === before ? after : f)) : prev.openFiles,
    activeFile: prev.activeFile === before ? after : prev.activeFile,
    theme: state.theme,
    ready: state.ready,
    folderConnected: state.folderConnected,
    saveError: state.saveError,
  };
}

/** The snapshot of `state` made from scratch: what every change's snapshot must equal. */
export const deriveSnapshot = derive;

function orderOf(n: NoteRecord): number {
  return typeof n.order === 'number' ? n.order : n.createdAt;
}

function withFolder(note: NoteRecord, folder: string): NoteRecord {
  const next = { ...note };
  if (folder) next.folder = folder;
  else delete next.folder;
  return next;
}

/** A folder path moved from one prefix to another; null when it is not at or below `from`. */
function movedPath(path: string, from: string, to: string): string | null {
  if (path === from) return to;
  if (path.startsWith(from + '/')) return to + path.slice(from.length);
  return null;
}

function overlayAi(ai: unknown): Settings['ai'] {
  const base = defaultSettings().ai;
  return ai && typeof ai === 'object' && !Array.isArray(ai) ? { ...base, ...(ai as Partial<Settings['ai']>) } : base;
}

function mirrorTheme(theme: Theme): void {
  try {
    globalThis.localStorage?.setItem(THEME_KEY, theme);
  } catch {
    /* a page without localStorage paints with the system theme */
  }
}

export class NotesStore {
  private state: StoreState = loadingState();
  private snapshot: NotesSnapshot = derive(this.state);
  private readonly listeners = new Set<Listener>();
  private readonly db: KavroDb;
  private readonly folders: FolderSync;
  private readonly now: () => number;
  private readonly messages: PageMessages;
  private readonly snapshots: SnapshotSpacing;
  private readonly pass: PersistPass;
  private readonly timer: PersistTimer;
  private disposed = false;
  private started: Promise<void> | null = null;
  private leavePage: (() => void) | null = null;
  /** Editors holding typing that has not reached the store yet (long notes), each with its send. */
  private readonly drafts = new Set<() => void>();
  /**
   * Each note's place in `state.files` by id, and the places of the notes at each file path:
   * built when first asked and kept while notes change in place, so that a change from the
   * folder finds its note without a pass over a large library.
   */
  private places: StringMap<number> | null = null;
  /** A path's one place as a number; a list only where notes share a path (rare). */
  private atPath: StringMap<number | number[]> | null = null;

  private readonly options: Omit<NotesStoreOptions, 'saved'>;
  /** The saved state being read for this store, until its load has taken it in. */
  private savedRead: Promise<SavedState> | undefined;

  constructor(options: NotesStoreOptions = {}) {
    // Not kept whole: the saved state read at start holds every note's text as it was then.
    const { saved, ...rest } = options;
    this.options = rest;
    this.savedRead = saved;
    this.db = options.db ?? browserDb;
    this.folders = options.folderSync ?? (options.db ? new FolderSync(options.db) : pageFolderSync);
    this.now = options.now ?? Date.now;
    const channel = options.channel === undefined ? defaultChannel() : options.channel;
    this.messages = new PageMessages(channel, (data) => this.receive(data));
    this.snapshots = new SnapshotSpacing(this.db);
    this.pass = new PersistPass({
      db: this.db,
      folders: this.folders,
      messages: this.messages,
      snapshots: this.snapshots,
      now: this.now,
    });
    this.timer = new PersistTimer(
      (flushing) =>
        !this.state.ready || this.disposed
          ? Promise.resolve(null)
          : this.pass.run(this.state, this.snapshot.files, flushing),
      (failure) => {
        if (this.disposed) return false;
        if (failure !== this.state.saveError) this.set({ ...this.state, saveError: failure }, false);
        return true;
      },
      // The note being typed in sets how long its typing may wait for the database.
      () => persistMaxWait(this.snapshot.activeFile?.content.length ?? 0),
      () => this.pass.leftForQuiet(),
    );
  }

  // ---- reading ----

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): NotesSnapshot => this.snapshot;

  /** Loads the saved state and the folder sync once; later calls share the first load. */
  start = (): Promise<void> => {
    this.started ??= this.load();
    return this.started;
  };

  private async load(): Promise<void> {
    if (this.options.listenPage ?? typeof window !== 'undefined') this.leavePage = onPageExit(() => void this.flush());
    const [saved, connected] = await Promise.all([
      this.takeSavedRead() ?? readSavedState(this.db),
      this.folders.restore().catch(() => false),
    ]);
    if (this.disposed) return;
    this.pass.loaded(saved);
    // Notes made while loading are kept, after the loaded ones.
    const early = this.state.files;
    const start = early.length ? nextOrder(saved.files) : 0;
    const files = [...saved.files, ...early.map((f, i) => ({ ...f, order: start + i }))];
    const safe = this.options.safe === true;
    this.set({
      ...saved,
      files,
      openIds: safe ? [] : [...saved.openIds, ...this.state.openIds],
      activeId: safe ? null : early.length && this.state.activeId ? this.state.activeId : saved.activeId,
      folderConnected: connected,
      ready: true,
      saveError: null,
    });
    if (early.length === 0) this.timer.cancel();
  }

  private takeSavedRead(): Promise<SavedState> | undefined {
    const read = this.savedRead;
    this.savedRead = undefined;
    return read;
  }

  /** Stops timers, the channel and page listeners; a load still running is dropped. */
  dispose = (): void => {
    this.disposed = true;
    this.timer.cancel();
    this.leavePage?.();
    this.leavePage = null;
    this.messages.close();
    this.listeners.clear();
  };

  // ---- drafts ----

  /**
   * An editor holds typing back from the store (making a long note's whole text at every key
   * costs more than the key); `send` hands it over. `flush`, and anything that reads or replaces
   * note texts from elsewhere, calls `flushDrafts` first. Returns the release, for once it was sent.
   */
  holdDraft = (send: () => void): (() => void) => {
    this.drafts.add(send);
    return () => this.drafts.delete(send);
  };

  /** Has every held draft sent to the store now. */
  flushDrafts = (): void => {
    for (const send of [...this.drafts]) send();
  };

  // ---- changing ----

  /**
   * `edit`: the one note replaced in its place, when that is all that changed in `files`;
   * `inPlace`: notes were replaced in their places, their paths kept.
   */
  private set(next: StoreState, persist = true, edit?: { at: number; before: NoteRecord }, inPlace = false): void {
    const prev = this.state;
    // The pre-paint script reads the theme from localStorage, so it follows every change.
    if (next.ready && (!prev.ready || next.theme !== prev.theme)) mirrorTheme(next.theme);
    this.state = next;
    const after = edit && next.files[edit.at];
    if (edit && after) {
      if (edit.before.path !== after.path) this.movePlace(edit.at, edit.before.path, after.path);
      this.snapshot = deriveEdit(this.snapshot, next, edit.before, after) ?? derive(next);
    } else {
      if (next.files !== prev.files && !inPlace) this.places = this.atPath = null;
      this.snapshot = derive(next);
    }
    if (next.ready && persist) this.timer.schedule();
    for (const l of [...this.listeners]) l();
  }

  private patch(fields: Partial<StoreState>): void {
    this.set({ ...this.state, ...fields });
  }

  private find(id: string): NoteRecord | undefined {
    const at = this.placeOf(id);
    return at < 0 ? undefined : this.state.files[at];
  }

  private placeOf(id: string): number {
    let at = this.places?.get(id);
    if (at === undefined || this.state.files[at]?.id !== id) {
      const places = new StringMap<number>();
      this.state.files.forEach((f, i) => places.set(f.id, i));
      this.places = places;
      at = places.get(id);
    }
    return at ?? -1;
  }

  private placesAt(path: string): number | readonly number[] | undefined {
    if (!this.atPath) {
      const index = new StringMap<number | number[]>();
      this.state.files.forEach((f, i) => {
        if (f.path) index.set(f.path, withPlace(index.get(f.path), i));
      });
      this.atPath = index;
    }
    return this.atPath.get(path);
  }

  private movePlace(at: number, from: string | undefined, to: string | undefined): void {
    const index = this.atPath;
    if (!index) return;
    if (from !== undefined) {
      const left = withoutPlace(index.get(from), at);
      if (left === undefined) index.delete(from);
      else index.set(from, left);
    }
    if (to !== undefined) index.set(to, withPlace(index.get(to), at));
  }

  /** Replaces one note by a changed copy (updatedAt now unless `touch` is false). */
  private change(
    id: string,
    edit: (n: NoteRecord) => NoteRecord | null,
    extra: Partial<StoreState> = {},
    touch = true,
  ): boolean {
    const i = this.placeOf(id);
    if (i < 0) return false;
    const before = this.state.files[i];
    const next = edit(before);
    if (!next) return false;
    const files = this.state.files.slice();
    files[i] = touch ? { ...next, updatedAt: this.now() } : next;
    this.set({ ...this.state, files, ...extra }, true, { at: i, before });
    return true;
  }

  newFile = (fields: Partial<NoteRecord> = {}): NoteRecord => {
    const now = this.now();
    const note = makeNote({ order: nextOrder(this.state.files), ...fields, updatedAt: fields.updatedAt ?? now }, now);
    if (note.folder !== undefined) {
      const folder = normalizeFolder(note.folder);
      if (folder) note.folder = folder;
      else delete note.folder;
    }
    this.patch({
      files: [...this.state.files, note],
      openIds: this.state.openIds.includes(note.id) ? this.state.openIds : [...this.state.openIds, note.id],
      activeId: note.id,
    });
    return note;
  };

  openFile = (id: string): void => {
    const note = this.find(id);
    if (!note || note.trashed) return;
    if (this.state.activeId === id && this.state.openIds.includes(id)) return;
    this.patch({
      openIds: this.state.openIds.includes(id) ? this.state.openIds : [...this.state.openIds, id],
      activeId: id,
    });
  };

  addFiles = (incoming: NoteRecord[], options: AddFilesOptions = {}): void => {
    let list = incoming;
    if (options.dedupeByName) {
      const names = new Set(this.state.files.map((f) => f.name.toLowerCase()));
      list = list.filter((f) => !names.has(f.name.toLowerCase()));
    }
    if (list.length === 0) return;
    const start = nextOrder(this.state.files);
    const added = list.map((f, i) => ({ ...f, order: start + i }));
    const opened =
      options.open === false ? [] : typeof options.open === 'number' ? added.slice(0, options.open) : added;
    if (opened.length === 0) {
      this.patch({ files: [...this.state.files, ...added] });
      return;
    }
    const openIds = [...this.state.openIds];
    const open = new Set(openIds);
    for (const f of opened) if (!open.has(f.id)) openIds.push(f.id);
    this.patch({ files: [...this.state.files, ...added], openIds, activeId: opened[0].id });
  };

  /**
   * Takes in a backup's notes and settings. A backup can come from anyone, so its file paths are
   * never used (a note keeps its own, a new one is named from its name like any new note) and its
   * AI key is never taken: the user's own key stays.
   */
  importVault = (incoming: NoteRecord[], settings?: Partial<Settings>): void => {
    if (incoming.length === 0) return;
    const files = this.state.files.slice();
    const index = new Map(files.map((f, i) => [f.id, i]));
    for (const raw of incoming) {
      const { path: _ignored, ...f } = raw;
      const at = index.get(f.id);
      if (at === undefined) {
        index.set(f.id, files.length);
        files.push(f);
      } else if (f.updatedAt >= files[at].updatedAt) {
        const own = files[at].path;
        files[at] = own ? { ...f, path: own } : f;
      }
    }
    const next: Partial<StoreState> = { files, activeId: incoming[0].id };
    if (settings) {
      const merged = overlaySettings(settings);
      const own = this.state.settings.ai;
      merged.ai = { ...overlayAi(merged.ai), apiKey: own.apiKey, keyInKeyring: own.keyInKeyring };
      next.settings = merged;
    }
    this.patch(next);
  };

  clearAll = async (): Promise<void> => {
    const clearing = this.db.clearAllData().catch(() => {});
    this.pass.cleared(clearing);
    this.snapshots.clear();
    const fresh = freshState();
    this.patch({ ...fresh });
    await clearing;
  };

  /** The visible open tabs without `id`, and the tab that takes over when `id` was active. */
  private closing(id: string): Pick<StoreState, 'openIds' | 'activeId'> {
    const visible = new Set(this.snapshot.files.map((f) => f.id));
    const tabs = this.state.openIds.filter((t) => visible.has(t) || t === id);
    const pos = tabs.indexOf(id);
    const openIds = this.state.openIds.filter((t) => t !== id);
    if (this.state.activeId !== id) return { openIds, activeId: this.state.activeId };
    const rest = tabs.filter((t) => t !== id);
    const activeId = rest.length === 0 ? null : rest[Math.min(Math.max(pos, 0), rest.length - 1)];
    return { openIds, activeId };
  }

  closeFile = (id: string): void => {
    if (!this.state.openIds.includes(id) && this.state.activeId !== id) return;
    this.patch(this.closing(id));
  };

  deleteFile = (id: string): void => {
    const note = this.find(id);
    if (!note || note.trashed) return;
    const tabs = this.closing(id);
    this.change(id, (n) => ({ ...n, trashed: true, trashedAt: this.now() }), tabs);
  };

  restoreFile = (id: string): void => {
    this.change(id, (n) => {
      if (!n.trashed) return null;
      const next = { ...n, trashed: false };
      delete next.trashedAt;
      return next;
    });
  };

  deleteForever = (id: string): void => {
    if (!this.find(id)) return;
    this.messages.markGone(id);
    const tabs = this.closing(id);
    this.patch({ files: this.state.files.filter((f) => f.id !== id), ...tabs });
  };

  emptyTrash = (): void => {
    if (!this.state.files.some((f) => f.trashed)) return;
    for (const f of this.state.files) if (f.trashed) this.messages.markGone(f.id);
    this.patch({ files: this.state.files.filter((f) => !f.trashed) });
  };

  setFolder = (id: string, folder: string): void => {
    const path = normalizeFolder(folder);
    this.change(id, (n) => ((n.folder ?? '') === path ? null : withFolder(n, path)));
  };

  createFolder = (folder: string): void => {
    const path = normalizeFolder(folder);
    if (!path) return;
    if (!this.state.settings.folders.includes(path)) {
      this.patch({ settings: { ...this.state.settings, folders: [...this.state.settings.folders, path] } });
    }
    if (this.folders.hasFolder()) void this.pass.onFolder(() => this.folders.createFolder(path));
  };

  renameFolder = (from: string, to: string): void => {
    const a = normalizeFolder(from);
    const b = normalizeFolder(to);
    if (!a || !b || a === b) return;
    const now = this.now();
    const files = this.state.files.map((f) => {
      const moved = f.folder ? movedPath(f.folder, a, b) : null;
      return moved === null ? f : { ...f, folder: moved, updatedAt: now };
    });
    const folders: string[] = [];
    for (const p of this.state.settings.folders) {
      const q = movedPath(p, a, b) ?? p;
      if (!folders.includes(q)) folders.push(q);
    }
    this.patch({ files, settings: { ...this.state.settings, folders } });
    // Moving a folder into itself would copy forever; the notes move, the directory stays.
    if (this.folders.hasFolder() && !b.startsWith(a + '/'))
      void this.pass.onFolder(() => this.folders.moveFolder(a, b));
  };

  deleteFolder = (folder: string): void => {
    const path = normalizeFolder(folder);
    if (!path) return;
    const now = this.now();
    const files = this.state.files.map((f) =>
      f.folder && movedPath(f.folder, path, '') !== null ? { ...withFolder(f, ''), updatedAt: now } : f,
    );
    const folders = this.state.settings.folders.filter((p) => movedPath(p, path, '') === null);
    this.patch({ files, settings: { ...this.state.settings, folders } });
    if (this.folders.hasFolder()) void this.pass.onFolder(() => this.folders.deleteFolder(path));
  };

  reorderTabs = (id: string, index: number): void => {
    const from = this.state.openIds.indexOf(id);
    if (from < 0) return;
    const openIds = this.state.openIds.filter((t) => t !== id);
    const to = Math.max(0, Math.min(Math.trunc(index) || 0, openIds.length));
    openIds.splice(to, 0, id);
    if (openIds.every((t, i) => t === this.state.openIds[i])) return;
    this.patch({ openIds });
  };

  renameFile = (id: string, name: string): void => {
    const trimmed = name.trim();
    this.change(id, (n) =>
      trimmed ? { ...n, name: trimmed, autoNamed: false } : { ...n, name: 'Untitled', autoNamed: true },
    );
  };

  updateContent = (id: string, text: string): void => {
    // Typing held back lands first, so a text replaced from elsewhere is the one the user saw.
    this.flushDrafts();
    this.change(id, (n) => {
      const name = n.autoNamed ? displayTitle(text) : n.name;
      if (n.content === text && n.name === name) return null;
      return { ...n, content: text, name };
    });
  };

  setFileDir = (id: string, dir: TextDir): void => {
    this.change(id, (n) => (n.dir === dir ? null : { ...n, dir }));
  };

  setFilePath = (id: string, path: string): void => {
    this.change(id, (n) => (n.path === path ? null : { ...n, path }));
  };

  /**
   * The note's file moved outside the app (renamed or moved by another program): the note
   * takes its new path, folder and, unless it follows its text, its name.
   */
  followFile = (id: string, file: { path: string; folder?: string | null; name: string }): void => {
    this.change(id, (n) => {
      const next = withFolder({ ...n, path: file.path, listedPath: file.path }, normalizeFolder(file.folder));
      if (!n.autoNamed) next.name = file.name;
      return next;
    });
  };

  /** Marks the notes whose path is in a listing; not an edit, so `updatedAt` stays. */
  markListed = (paths: Iterable<string>): void => {
    let files: NoteRecord[] | null = null;
    for (const path of paths) {
      forEachPlace(this.placesAt(path), (i) => {
        const f = (files ?? this.state.files)[i];
        if (f?.path !== path || f.listedPath === path) return;
        files ??= this.state.files.slice();
        files[i] = { ...f, listedPath: path };
      });
    }
    if (files) this.set({ ...this.state, files }, true, undefined, true);
  };

  /** The visible note whose file is at `path`, found without a pass over every note. */
  visibleAt = (path: string): NoteRecord | undefined => {
    // Should two share a path, the later in the collection answers, as a pass over all would.
    let found = -1;
    forEachPlace(this.placesAt(path), (i) => {
      const f = this.state.files[i];
      if (i > found && f?.path === path && !f.trashed) found = i;
    });
    return found < 0 ? undefined : this.state.files[found];
  };

  /** Records the file as the desktop sync last wrote or read it; not an edit of the note. */
  setSynced = (id: string, synced: SyncedFile | undefined): void => {
    this.change(
      id,
      (n) => {
        if (sameSynced(n.synced, synced)) return null;
        const next = { ...n };
        if (synced) next.synced = synced;
        else delete next.synced;
        return next;
      },
      {},
      false,
    );
  };

  /** Keeps the user's text that a change on disk displaced, until the user chooses. */
  keepConflict = (id: string, mine: string): void => {
    this.change(
      id,
      (n) => {
        const kept = n.conflicts ?? [];
        if (kept.some((c) => c.mine === mine)) return null;
        return { ...n, conflicts: [...kept, { mine, at: this.now() }] };
      },
      {},
      false,
    );
  };

  /**
   * Settles the newest kept version of a note: `restore` puts it back as the note's text
   * (the disk version it replaces goes to the history first); otherwise the disk version stays.
   */
  resolveConflict = async (id: string, restore: boolean): Promise<void> => {
    const note = this.find(id);
    const newest = note?.conflicts?.at(-1);
    if (!note || !newest) return;
    if (restore) await this.keepSnapshot(id);
    this.change(
      id,
      (n) => {
        const rest = (n.conflicts ?? []).filter((c) => c !== newest);
        const next: NoteRecord = { ...n, conflicts: rest };
        if (rest.length === 0) delete next.conflicts;
        if (restore) {
          next.content = newest.mine;
          if (n.autoNamed) next.name = displayTitle(newest.mine);
        }
        return next;
      },
      {},
      restore,
    );
  };

  togglePin = (id: string): void => {
    this.change(id, (n) => ({ ...n, pinned: !n.pinned }));
  };

  setTheme = (theme: Theme): void => {
    if (this.state.theme !== theme) this.patch({ theme });
  };

  setSettings = (partial: Partial<Settings>): void => {
    this.patch({ settings: { ...this.state.settings, ...partial } });
  };

  /** Picks a folder, imports its notes by name and writes the held notes into it; rejects on cancel. */
  connectFolder = async (): Promise<void> => {
    const scan = await this.folders.connect();
    const folders = [...this.state.settings.folders];
    for (const p of scan.folders) if (!folders.includes(p)) folders.push(p);
    this.patch({ folderConnected: true, settings: { ...this.state.settings, folders } });
    const held = this.snapshot.files;
    this.addFiles(scan.notes, { dedupeByName: true });
    this.folders.place(this.snapshot.files);
    await this.pass.onFolder(() => Promise.all(held.map((n) => this.folders.writeNote(n))));
  };

  disconnectFolder = async (): Promise<void> => {
    await this.folders.disconnect();
    this.patch({ folderConnected: false });
  };

  // ---- persisting ----

  /** Runs a pending persist pass now, with the typing editors still hold back. */
  flush = (): Promise<void> => {
    this.flushDrafts();
    this.timer.cancel();
    return this.timer.runNow(true);
  };

  /** Resolves when the last persist pass started, and folder-sync work queued, have finished. */
  whenPersisted = (): Promise<void> => Promise.all([this.timer.last(), this.pass.whenFolderDone()]).then(() => {});

  /** True while a change waits for its persist pass, or an editor still holds typing back. */
  persistPending = (): boolean => this.timer.pending() || this.drafts.size > 0;

  /** Keeps a note's current text in its history now, whatever the spacing (before text is replaced). */
  keepSnapshot = async (id: string): Promise<void> => {
    const note = this.find(id);
    if (!note || note.content === '') return;
    await this.snapshots.keepNow(note, this.now());
  };

  // ---- other pages ----

  private receive(data: unknown): void {
    if (!this.state.ready) return;
    if (isNotice(data)) {
      const id = this.messages.announcedFor(data, this.state.files);
      if (id !== null) void this.readAnnounced(id, data.senderId);
      return;
    }
    this.flushDrafts();
    const change = this.messages.changeFor(data, this.state.files, this.state.activeId);
    if (!change) return;
    if (change.type === 'file') {
      this.pass.adopt(change.file);
      this.patch({ files: change.files });
    } else {
      this.pass.drop(change.id);
      if (change.files) this.patch({ files: change.files, activeId: change.activeId });
    }
  }

  /** Another page wrote a note too large to send: its record comes from the database. */
  private async readAnnounced(id: string, senderId: string): Promise<void> {
    const file = await this.db.get<NoteRecord>('files', id).catch(() => undefined);
    if (file && !this.disposed) this.receive({ type: 'file', senderId, file } satisfies SyncMessage);
  }
}

function isNotice(data: unknown): data is Extract<SyncMessage, { type: 'written' }> {
  return !!data && typeof data === 'object' && (data as { type?: unknown }).type === 'written';
}

function withPlace(places: number | number[] | undefined, at: number): number | number[] {
  if (places === undefined) return at;
  return typeof places === 'number' ? [places, at] : [...places, at];
}

function withoutPlace(places: number | number[] | undefined, at: number): number | number[] | undefined {
  if (places === undefined || places === at) return undefined;
  if (typeof places === 'number') return places;
  const left = places.filter((i) => i !== at);
  return left.length === 0 ? undefined : left.length === 1 ? left[0] : left;
}

function forEachPlace(places: number | readonly number[] | undefined, visit: (at: number) => void): void {
  if (typeof places === 'number') visit(places);
  else if (places) for (const i of places) visit(i);
}

function sameSynced(a: SyncedFile | undefined, b: SyncedFile | undefined): boolean {
  if (!a || !b) return a === b;
  const x = a.state;
  const y = b.state;
  return (
    a.hash === b.hash &&
    a.eol === b.eol &&
    x.size === y.size &&
    x.mtimeNs === y.mtimeNs &&
    x.ctimeNs === y.ctimeNs &&
    x.ino === y.ino
  );
}

function nextOrder(files: NoteRecord[]): number {
  if (files.length === 0) return 1;
  let max = -Infinity;
  for (const f of files) max = Math.max(max, orderOf(f));
  return max + 1;
}

/** A new store; call `start()` to load it. */
export function createNotesStore(options?: NotesStoreOptions): NotesStore {
  return new NotesStore(options);
}

let pageStore: NotesStore | null = null;
let pageSaved: Promise<SavedState> | null = null;

/** Starts reading the page's saved state before its store exists; the store takes this read. */
export function readPageSavedState(): Promise<SavedState> {
  pageSaved ??= readSavedState(browserDb);
  return pageSaved;
}

/** The page's one store, created and started on first use. */
export function getNotesStore(): NotesStore {
  if (!pageStore) {
    pageStore = createNotesStore({ ...(pageSaved ? { saved: pageSaved } : {}), safe: inSafeView() });
    // The store has it now; kept here, it would hold every note's first text for the page's life.
    pageSaved = null;
    void pageStore.start();
  }
  return pageStore;
}
