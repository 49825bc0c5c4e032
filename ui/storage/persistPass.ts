// The persist pass: writes what changed in the store to the database, the other pages and the
// browser folder sync, and when it runs.
//
// Invariants:
// - The store never edits a record in place: every change makes a new object. So a note is
//   written exactly when its record is not the object the last pass wrote (identity, no text
//   compared), and a pass over unchanged notes writes nothing.
// - `persisted` holds, per id, the record the database has or is being given. A failed write
//   puts the earlier record back, so the next pass writes the note again; a failed pass is
//   shown (the store's `saveError`) and tried again after PERSIST_RETRY_MS.
// - An id in `persisted` that the store no longer holds was deleted forever: the pass removes
//   it from the database, the other pages and the folder, once.
// - Records another page wrote count as persisted here (`adopt`), so they are not written back.
// - A pass runs PERSIST_DELAY_MS after the last change, and during continuous changes no later
//   than PERSIST_MAX_WAIT_MS after the first one not yet persisted (longer for a very large
//   note being typed in, see persistMaxWait). `flush` runs it at once.
// - Records are written PERSIST_BATCH to a transaction, and versions likewise; a version is
//   kept only of a new text, never for a record that changed around the same text.
// - Folder-sync work runs in the order passes queue it, so a note's write never races the move
//   of its folder; `whenPersisted` waits for the last pass and that work.
// - After all data is cleared, the next pass waits for the clearing to finish and then writes
//   every note and setting afresh.
// - A very large note whose record changed only in what the sync saw of its file (`synced`)
//   is not written for that alone at once: writing it is another copy of the whole text, and
//   what it records goes with the note's next change, a flush, or a pass once nothing has
//   changed for LARGE_NOTE_QUIET_MS (else every start would read the file again). Lost in a
//   crash, it only makes the next start read the file again.
// - A very large note goes to other pages as a notice, once its record is in the database.
import type { KavroDb } from './db';
import type { FolderSync } from './folderSync';
import type { PageMessages } from './pageMessages';
import type { SnapshotSpacing } from './snapshotSpacing';
import { StringMap } from './stringMap';
import { failureReason } from './syncStatus';
import type { NoteRecord, SavedState, StoreState } from './types';

export const PERSIST_DELAY_MS = 500;
/** During continuous typing a pass still runs at least this often. */
export const PERSIST_MAX_WAIT_MS = 1000;
/** After a failed pass, the next try. */
export const PERSIST_RETRY_MS = 3000;
/** Records per transaction: a library taken in at once would otherwise queue one per note. */
export const PERSIST_BATCH = 200;
/** Notes up to this long are written at least every PERSIST_MAX_WAIT_MS while typing goes on. */
export const LARGE_NOTE_CHARS = 2_000_000;
/** The longest a very large note's typing waits for the database: its file is written meanwhile. */
export const LARGE_NOTE_MAX_WAIT_MS = 3000;
/** A very large note's record that changed only in what the sync saw is written after this long a quiet. */
export const LARGE_NOTE_QUIET_MS = 10_000;

/**
 * How long continuous typing in a note of `chars` characters may wait for the database.
 * Writing a very large record costs the page a frame each time, so its interval grows with its
 * size, up to LARGE_NOTE_MAX_WAIT_MS.
 */
export function persistMaxWait(chars: number): number {
  if (chars <= LARGE_NOTE_CHARS) return PERSIST_MAX_WAIT_MS;
  return Math.min(LARGE_NOTE_MAX_WAIT_MS, Math.round((PERSIST_MAX_WAIT_MS * chars) / LARGE_NOTE_CHARS));
}

export interface PersistTargets {
  db: KavroDb;
  folders: FolderSync;
  messages: PageMessages;
  snapshots: SnapshotSpacing;
  now: () => number;
}

interface Meta {
  activeId: string;
  openIds: string;
  theme: string;
  settings: string;
}

export class PersistPass {
  private persisted = new StringMap<NoteRecord>();
  private lastMeta: Meta = { activeId: '', openIds: '[]', theme: '', settings: '' };
  private clearing: Promise<void> | null = null;
  private folderQueue: Promise<unknown> = Promise.resolve();
  private waiting = false;

  constructor(private readonly to: PersistTargets) {}

  /** Whether the last pass left a very large note's record for a quiet moment. */
  leftForQuiet(): boolean {
    return this.waiting;
  }

  /** Starts from what the database holds. */
  loaded(saved: SavedState): void {
    for (const f of saved.files) this.persisted.set(f.id, f);
    this.lastMeta = {
      activeId: saved.activeId ?? '',
      openIds: JSON.stringify(saved.openIds),
      theme: saved.theme,
      settings: JSON.stringify(saved.settings),
    };
  }

  /** A record another page has written. */
  adopt(file: NoteRecord): void {
    this.persisted.set(file.id, file);
  }

  /** An id another page deleted forever: nothing is left to delete here. */
  drop(id: string): void {
    this.persisted.delete(id);
  }

  /** All data is being cleared: the next pass waits for it, then writes everything. */
  cleared(clearing: Promise<void>): void {
    this.persisted = new StringMap();
    this.lastMeta = { activeId: '', openIds: '', theme: '', settings: '' };
    this.clearing = clearing;
  }

  /** Folder-sync work runs in order, so a note's write never races the move of its folder. */
  onFolder<T>(task: () => Promise<T>): Promise<T> {
    const run = this.folderQueue.then(task, task);
    this.folderQueue = run.catch(() => {});
    return run;
  }

  whenFolderDone(): Promise<unknown> {
    return this.folderQueue;
  }

  /**
   * Writes what changed since the last pass; resolves with why a note could not be written, or
   * null. `flushing` (the page may be going) writes what would otherwise wait for a change.
   */
  async run(state: StoreState, visible: NoteRecord[], flushing = false): Promise<string | null> {
    if (this.clearing) {
      const clearing = this.clearing;
      await clearing;
      if (this.clearing === clearing) this.clearing = null;
    }
    const { db, folders, messages, snapshots } = this.to;
    const now = this.to.now();
    const writes: Promise<unknown>[] = [];
    const syncing = folders.hasFolder();
    const toFolder: Array<() => Promise<void>> = [];
    let failure: string | null = null;
    const changed: Array<{ note: NoteRecord; previous: NoteRecord | undefined }> = [];
    const versions: NoteRecord[] = [];
    this.waiting = false;
    for (const note of state.files) {
      const previous = this.persisted.get(note.id);
      if (previous === note) continue;
      if (!flushing && previous && syncedOnly(previous, note) && note.content.length > LARGE_NOTE_CHARS) {
        this.waiting = true;
        continue;
      }
      changed.push({ note, previous });
      messages.postFile(note);
      if (syncing) toFolder.push(() => (note.trashed ? folders.removeNote(note) : folders.writeNote(note, previous)));
      // A record can change without its text (where its file is, what the sync saw of it):
      // the history keeps texts, so only a new one is a version.
      if (note.content !== previous?.content && snapshots.due(note, now)) versions.push(note);
      this.persisted.set(note.id, note);
    }
    for (let i = 0; i < changed.length; i += PERSIST_BATCH) {
      const batch = changed.slice(i, i + PERSIST_BATCH);
      const notes = batch.map((c) => c.note);
      writes.push(
        db.putNotes(notes).then(
          () => messages.postWritten(notes),
          (e: unknown) => {
            failure ??= failureReason(e);
            // Not persisted after all: the next pass writes them again.
            for (const { note, previous } of batch) {
              if (this.persisted.get(note.id) !== note) continue;
              if (previous) this.persisted.set(note.id, previous);
              else this.persisted.delete(note.id);
            }
          },
        ),
      );
    }
    for (let i = 0; i < versions.length; i += PERSIST_BATCH)
      writes.push(snapshots.keepAll(versions.slice(i, i + PERSIST_BATCH)));
    // Every held note is remembered by now, so more remembered ids mean some left.
    if (this.persisted.size > state.files.length) {
      const present = new Set(state.files.map((f) => f.id));
      for (const [id, copy] of this.persisted) {
        if (present.has(id)) continue;
        writes.push(db.removeNote(id));
        messages.postDelete(id);
        if (syncing) toFolder.push(() => folders.removeNote(copy));
        this.persisted.delete(id);
        snapshots.forget(id);
      }
    }
    writes.push(...this.writeMeta(state));
    if (toFolder.length) {
      folders.place(visible);
      writes.push(this.onFolder(() => Promise.all(toFolder.map((w) => w()))));
    }
    await Promise.all(writes);
    return failure;
  }

  private writeMeta({ activeId, openIds, theme, settings }: StoreState): Promise<void>[] {
    const { db } = this.to;
    const writes: Promise<void>[] = [];
    const openText = JSON.stringify(openIds);
    const settingsText = JSON.stringify(settings);
    if (activeId !== null && activeId !== this.lastMeta.activeId) {
      this.lastMeta.activeId = activeId;
      writes.push(db.putMeta('activeId', activeId));
    }
    if (openText !== this.lastMeta.openIds) {
      this.lastMeta.openIds = openText;
      writes.push(db.putMeta('openIds', openIds));
    }
    if (theme !== this.lastMeta.theme) {
      this.lastMeta.theme = theme;
      writes.push(db.putMeta('theme', theme));
    }
    if (settingsText !== this.lastMeta.settings) {
      this.lastMeta.settings = settingsText;
      writes.push(db.putMeta('settings', settings));
    }
    return writes;
  }
}

/** Whether `after` differs from `before` in what the sync saw of the note's file alone. */
function syncedOnly(before: NoteRecord, after: NoteRecord): boolean {
  const a = before as unknown as Record<string, unknown>;
  const b = after as unknown as Record<string, unknown>;
  for (const key in b) if (key !== 'synced' && (a[key] !== b[key] || !(key in a))) return false;
  for (const key in a) if (key !== 'synced' && !(key in b)) return false;
  return true;
}

/** When passes run: after a pause in changes, at most a second late, and again after a failure. */
export class PersistTimer {
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** When the oldest change not yet persisted was made (clock time), for the maximum wait. */
  private pendingSince: number | null = null;
  private lastPass: Promise<void> = Promise.resolve();

  /**
   * `pass` resolves with why it failed, or null; `done` shows that and answers whether the
   * store is still alive (a disposed one is not tried again).
   */
  constructor(
    private readonly pass: (flushing: boolean) => Promise<string | null>,
    private readonly done: (failure: string | null) => boolean,
    private readonly maxWait: () => number = () => PERSIST_MAX_WAIT_MS,
    private readonly leftForQuiet: () => boolean = () => false,
  ) {}

  /** 500 ms after the last change, but no later than `maxWait` after the first one not yet persisted. */
  schedule(delay = PERSIST_DELAY_MS): void {
    const now = Date.now();
    this.pendingSince ??= now;
    if (this.timer !== null) clearTimeout(this.timer);
    const wait = Math.max(0, Math.min(delay, this.pendingSince + this.maxWait() - now));
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.runNow();
    }, wait);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.pendingSince = null;
  }

  /** `flushing`: the page may be going, so nothing waits for a later pass. */
  runNow(flushing = false): Promise<void> {
    this.pendingSince = null;
    const pass = this.pass(flushing).then(
      (failure) => this.after(failure),
      (e: unknown) => this.after(failureReason(e)),
    );
    this.lastPass = pass;
    return pass;
  }

  /** True while a change waits for its pass. */
  pending(): boolean {
    return this.pendingSince !== null;
  }

  /** The pass started last. */
  last(): Promise<void> {
    return this.lastPass;
  }

  private after(failure: string | null): void {
    if (!this.done(failure)) return;
    if (this.timer !== null) return;
    if (failure !== null) {
      this.timer = setTimeout(() => {
        this.timer = null;
        void this.runNow();
      }, PERSIST_RETRY_MS);
    } else if (this.leftForQuiet()) {
      // A change before then makes a pass of its own, which leaves it again or takes it along.
      this.timer = setTimeout(() => {
        this.timer = null;
        void this.runNow(true);
      }, LARGE_NOTE_QUIET_MS);
    }
  }
}
