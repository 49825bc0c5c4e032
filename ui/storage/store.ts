// The notes store: the one owner of notes, tabs, theme and settings in a page. Views read
// it through subscribe/getSnapshot (see react.ts) and change it only through its named
// operations. It loads the saved state at start, persists changes 500 ms after they stop
// (found by record identity), takes snapshots, tells other pages on "kavro-sync", and
// mirrors notes into the browser folder sync when one is connected.
import { browserDb, freshState, makeNote, overlaySettings, readSavedState, type KavroDb } from './db';
import { displayTitle } from './displayTitle';
import { FolderSync, folderSync as pageFolderSync } from './folderSync';
import { normalizeFolder } from './paths';
import { checkNote } from './records';
import { failureReason } from './syncStatus';
import { defaultSettings } from './types';
import type { NoteRecord, NotesSnapshot, SavedState, Settings, StoreState, SyncedFile, TextDir, Theme } from './types';

export const PERSIST_DELAY_MS = 500;
/** During continuous typing a pass still runs at least this often. */
export const PERSIST_MAX_WAIT_MS = 1000;
/** After a failed pass, the next try. */
export const PERSIST_RETRY_MS = 3000;
export const SNAPSHOT_SPACING_MS = 90_000;
export const SYNC_CHANNEL = 'kavro-sync';
export const THEME_KEY = 'kavro.theme';

export type SyncMessage =
  { type: 'file'; senderId: string; file: NoteRecord } | { type: 'delete'; senderId: string; id: string };

/** The parts of BroadcastChannel the store uses. */
export interface SyncChannel {
  postMessage(message: SyncMessage): void;
  onmessage: ((ev: MessageEvent) => void) | null;
  close(): void;
}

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

/** The address parameter of the safe view. */
export const SAFE_VIEW_PARAM = 'safe';

/** True when the page was reloaded into the safe view. */
export function inSafeView(search = typeof location === 'undefined' ? '' : location.search): boolean {
  return new URLSearchParams(search).has(SAFE_VIEW_PARAM);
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
  private channel: SyncChannel | null;
  private readonly senderId = Math.random().toString(36).slice(2);

  private persisted = new Map<string, NoteRecord>();
  /** Ids deleted forever, here or on another page: copies of them from other pages are stale. */
  private readonly gone = new Set<string>();
  private snapshotTimes = new Map<string, number>();
  private lastMeta = { activeId: '', openIds: '[]', theme: '', settings: '' };
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** When the oldest change not yet persisted was made (clock time), for the maximum wait. */
  private pendingSince: number | null = null;
  private lastPass: Promise<void> = Promise.resolve();
  private folderQueue: Promise<unknown> = Promise.resolve();
  private clearing: Promise<void> | null = null;
  private disposed = false;
  private started: Promise<void> | null = null;
  private readonly pageHandlers: Array<[EventTarget, string, () => void]> = [];
  /** Editors holding typing that has not reached the store yet (long notes), each with its send. */
  private readonly drafts = new Set<() => void>();

  constructor(private readonly options: NotesStoreOptions = {}) {
    this.db = options.db ?? browserDb;
    this.folders = options.folderSync ?? (options.db ? new FolderSync(options.db) : pageFolderSync);
    this.now = options.now ?? Date.now;
    this.channel = options.channel === undefined ? defaultChannel() : options.channel;
    if (this.channel) this.channel.onmessage = (ev) => this.receive(ev.data);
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
    if (this.options.listenPage ?? typeof window !== 'undefined') this.listenPage();
    const [saved, connected] = await Promise.all([
      this.options.saved ?? readSavedState(this.db),
      this.folders.restore().catch(() => false),
    ]);
    if (this.disposed) return;
    for (const f of saved.files) this.persisted.set(f.id, f);
    this.lastMeta = {
      activeId: saved.activeId ?? '',
      openIds: JSON.stringify(saved.openIds),
      theme: saved.theme,
      settings: JSON.stringify(saved.settings),
    };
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
    if (early.length === 0) this.cancelPersist();
  }

  private listenPage(): void {
    if (typeof window === 'undefined') return;
    const flush = () => void this.flush();
    const hidden = () => {
      if (document.visibilityState === 'hidden') flush();
    };
    this.pageHandlers.push(
      [window, 'pagehide', flush],
      [window, 'beforeunload', flush],
      [document, 'visibilitychange', hidden],
    );
    for (const [t, n, h] of this.pageHandlers) t.addEventListener(n, h);
  }

  /** Stops timers, the channel and page listeners; a load still running is dropped. */
  dispose = (): void => {
    this.disposed = true;
    this.cancelPersist();
    for (const [t, n, h] of this.pageHandlers.splice(0)) t.removeEventListener(n, h);
    if (this.channel) {
      this.channel.onmessage = null;
      this.channel.close();
      this.channel = null;
    }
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

  private set(next: StoreState, persist = true): void {
    const prev = this.state;
    // The pre-paint script reads the theme from localStorage, so it follows every change.
    if (next.ready && (!prev.ready || next.theme !== prev.theme)) mirrorTheme(next.theme);
    this.state = next;
    this.snapshot = derive(next);
    if (next.ready && persist) this.schedulePersist();
    for (const l of [...this.listeners]) l();
  }

  private patch(fields: Partial<StoreState>): void {
    this.set({ ...this.state, ...fields });
  }

  private find(id: string): NoteRecord | undefined {
    return this.state.files.find((f) => f.id === id);
  }

  /** Replaces one note by a changed copy (updatedAt now unless `touch` is false). */
  private change(
    id: string,
    edit: (n: NoteRecord) => NoteRecord | null,
    extra: Partial<StoreState> = {},
    touch = true,
  ): boolean {
    const i = this.state.files.findIndex((f) => f.id === id);
    if (i < 0) return false;
    const next = edit(this.state.files[i]);
    if (!next) return false;
    const files = this.state.files.slice();
    files[i] = touch ? { ...next, updatedAt: this.now() } : next;
    this.patch({ files, ...extra });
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
    this.persisted = new Map();
    this.snapshotTimes = new Map();
    this.lastMeta = { activeId: '', openIds: '', theme: '', settings: '' };
    const clearing = this.db.clearAllData().catch(() => {});
    this.clearing = clearing;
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
    this.gone.add(id);
    const tabs = this.closing(id);
    this.patch({ files: this.state.files.filter((f) => f.id !== id), ...tabs });
  };

  emptyTrash = (): void => {
    if (!this.state.files.some((f) => f.trashed)) return;
    for (const f of this.state.files) if (f.trashed) this.gone.add(f.id);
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
    if (this.folders.hasFolder()) void this.onFolder(() => this.folders.createFolder(path));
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
    if (this.folders.hasFolder() && !b.startsWith(a + '/')) void this.onFolder(() => this.folders.moveFolder(a, b));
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
    if (this.folders.hasFolder()) void this.onFolder(() => this.folders.deleteFolder(path));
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
  markListed = (paths: ReadonlySet<string>): void => {
    let files: NoteRecord[] | null = null;
    this.state.files.forEach((f, i) => {
      if (!f.path || f.listedPath === f.path || !paths.has(f.path)) return;
      files ??= this.state.files.slice();
      files[i] = { ...f, listedPath: f.path };
    });
    if (files) this.patch({ files });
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
    await this.onFolder(() => Promise.all(held.map((n) => this.folders.writeNote(n))));
  };

  disconnectFolder = async (): Promise<void> => {
    await this.folders.disconnect();
    this.patch({ folderConnected: false });
  };

  // ---- persisting ----

  /** 500 ms after the last change, but no later than 1 s after the first one not yet persisted. */
  private schedulePersist(delay = PERSIST_DELAY_MS): void {
    const now = Date.now();
    this.pendingSince ??= now;
    if (this.timer !== null) clearTimeout(this.timer);
    const wait = Math.max(0, Math.min(delay, this.pendingSince + PERSIST_MAX_WAIT_MS - now));
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.runPass();
    }, wait);
  }

  private cancelPersist(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.pendingSince = null;
  }

  /** Runs a pending persist pass now, with the typing editors still hold back. */
  flush = (): Promise<void> => {
    this.flushDrafts();
    this.cancelPersist();
    return this.runPass();
  };

  /** Resolves when the last persist pass started, and folder-sync work queued, have finished. */
  whenPersisted = (): Promise<void> => Promise.all([this.lastPass, this.folderQueue]).then(() => {});

  private runPass(): Promise<void> {
    this.pendingSince = null;
    const pass = this.persist().then(
      (failure) => this.saved(failure),
      (e: unknown) => this.saved(failureReason(e)),
    );
    this.lastPass = pass;
    return pass;
  }

  /** Shows a failed pass (or that saving works again) and tries a failed pass again later. */
  private saved(failure: string | null): void {
    if (this.disposed) return;
    if (failure !== this.state.saveError) this.set({ ...this.state, saveError: failure }, false);
    if (failure !== null && this.timer === null) {
      this.timer = setTimeout(() => {
        this.timer = null;
        void this.runPass();
      }, PERSIST_RETRY_MS);
    }
  }

  /** Resolves with why a note could not be written, or null. */
  private async persist(): Promise<string | null> {
    if (!this.state.ready || this.disposed) return null;
    if (this.clearing) {
      const clearing = this.clearing;
      await clearing;
      if (this.clearing === clearing) this.clearing = null;
    }
    const now = this.now();
    const writes: Promise<unknown>[] = [];
    const syncing = this.folders.hasFolder();
    const toFolder: Array<() => Promise<void>> = [];
    let failure: string | null = null;
    for (const note of this.state.files) {
      const previous = this.persisted.get(note.id);
      if (previous === note) continue;
      writes.push(
        this.db.putNote(note).catch((e: unknown) => {
          failure ??= failureReason(e);
          // Not persisted after all: the next pass writes it again.
          if (this.persisted.get(note.id) !== note) return;
          if (previous) this.persisted.set(note.id, previous);
          else this.persisted.delete(note.id);
        }),
      );
      this.post({ type: 'file', senderId: this.senderId, file: note });
      if (syncing)
        toFolder.push(() => (note.trashed ? this.folders.removeNote(note) : this.folders.writeNote(note, previous)));
      if (!note.trashed && note.content !== '') {
        const last = this.snapshotTimes.get(note.id);
        if (last === undefined || now - last > SNAPSHOT_SPACING_MS) {
          this.snapshotTimes.set(note.id, now);
          writes.push(this.db.addSnapshot(note.id, note.content, note.name));
        }
      }
      this.persisted.set(note.id, note);
    }
    // Every held note is remembered by now, so more remembered ids mean some left.
    if (this.persisted.size > this.state.files.length) {
      const present = new Set(this.state.files.map((f) => f.id));
      for (const [id, copy] of this.persisted) {
        if (present.has(id)) continue;
        writes.push(this.db.removeNote(id));
        this.post({ type: 'delete', senderId: this.senderId, id });
        if (syncing) toFolder.push(() => this.folders.removeNote(copy));
        this.persisted.delete(id);
        this.snapshotTimes.delete(id);
      }
    }
    const { activeId, openIds, theme, settings } = this.state;
    const openText = JSON.stringify(openIds);
    const settingsText = JSON.stringify(settings);
    if (activeId !== null && activeId !== this.lastMeta.activeId) {
      this.lastMeta.activeId = activeId;
      writes.push(this.db.putMeta('activeId', activeId));
    }
    if (openText !== this.lastMeta.openIds) {
      this.lastMeta.openIds = openText;
      writes.push(this.db.putMeta('openIds', openIds));
    }
    if (theme !== this.lastMeta.theme) {
      this.lastMeta.theme = theme;
      writes.push(this.db.putMeta('theme', theme));
    }
    if (settingsText !== this.lastMeta.settings) {
      this.lastMeta.settings = settingsText;
      writes.push(this.db.putMeta('settings', settings));
    }
    if (toFolder.length) {
      this.folders.place(this.snapshot.files);
      writes.push(this.onFolder(() => Promise.all(toFolder.map((w) => w()))));
    }
    await Promise.all(writes);
    return failure;
  }

  /** Folder-sync work runs in order, so a note's write never races the move of its folder. */
  private onFolder<T>(task: () => Promise<T>): Promise<T> {
    const run = this.folderQueue.then(task, task);
    this.folderQueue = run.catch(() => {});
    return run;
  }

  /** Keeps a note's current text in its history now, whatever the spacing (before text is replaced). */
  keepSnapshot = async (id: string): Promise<void> => {
    const note = this.find(id);
    if (!note || note.content === '') return;
    this.snapshotTimes.set(id, this.now());
    await this.db.addSnapshot(id, note.content, note.name);
  };

  // ---- other pages ----

  private post(message: SyncMessage): void {
    try {
      this.channel?.postMessage(message);
    } catch {
      /* a closed channel loses the message; the database still has the note */
    }
  }

  private receive(data: unknown): void {
    const msg = data as SyncMessage | null;
    if (!msg || typeof msg !== 'object' || msg.senderId === this.senderId || !this.state.ready) return;
    this.flushDrafts();
    if (msg.type === 'file') {
      // Another page may run another version: its record is checked like any from outside.
      const checked = checkNote(msg.file);
      if (!checked || checked.note.id !== (msg.file as { id?: unknown }).id) return;
      const file = checked.note;
      if (this.gone.has(file.id)) return; // a copy sent before its deletion reached that page
      const held = this.find(file.id);
      if (held && held.updatedAt >= file.updatedAt) return;
      this.persisted.set(file.id, file);
      this.patch({
        files: held ? this.state.files.map((f) => (f.id === file.id ? file : f)) : [...this.state.files, file],
      });
    } else if (msg.type === 'delete' && typeof msg.id === 'string') {
      // Deleted forever means on every page: keeping it here, even as the last note, would
      // write it back with this page's next change.
      this.persisted.delete(msg.id);
      this.gone.add(msg.id);
      if (!this.find(msg.id)) return;
      const files = this.state.files.filter((f) => f.id !== msg.id);
      const activeId =
        this.state.activeId === msg.id ? (files.find((f) => !f.trashed)?.id ?? null) : this.state.activeId;
      this.patch({ files, activeId });
    }
  }
}

function sameSynced(a: SyncedFile | undefined, b: SyncedFile | undefined): boolean {
  if (!a || !b) return a === b;
  const x = a.state;
  const y = b.state;
  return (
    a.hash === b.hash && x.size === y.size && x.mtimeNs === y.mtimeNs && x.ctimeNs === y.ctimeNs && x.ino === y.ino
  );
}

function nextOrder(files: NoteRecord[]): number {
  if (files.length === 0) return 1;
  let max = -Infinity;
  for (const f of files) max = Math.max(max, orderOf(f));
  return max + 1;
}

function defaultChannel(): SyncChannel | null {
  if (typeof BroadcastChannel === 'undefined') return null;
  try {
    return new BroadcastChannel(SYNC_CHANNEL) as unknown as SyncChannel;
  } catch {
    return null;
  }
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
    void pageStore.start();
  }
  return pageStore;
}
