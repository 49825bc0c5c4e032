// Refreshes after the first import ask the host only for what changed: the sync sends the file
// state it holds for each path, the host answers with the changed and new notes and the paths
// that vanished, and this turns that answer back into the whole listing the sync works with.
import type { FileState, NoteFile } from './types';

/** What `list_notes` answers when given `known`; notes that did not change are left out. */
export interface ListingChange {
  notes: NoteFile[];
  vanished: string[];
  /** Given back as `since` next time, the host looks only at what changed after this answer. */
  cursor?: string;
  /** Known paths a folder took over: not gone, only unable to be saved (absent when none). */
  blocked?: Array<{ path: string; reason: string }>;
  /**
   * In an answer to `partial`: the folders the host looked at whole; every note below one is in
   * `notes`, unless it was sent with a state its file still has.
   */
  folders?: string[];
  /** In a page: where the next page starts (its `after`), while notes are left. */
  next?: string;
  /** In a page: how many of the folder's notes come up to where it ended, of how many. */
  seen?: number;
  total?: number;
}

/** The host's journal cannot tell what changed since the cursor: every state must be sent. */
export interface StaleListing {
  stale: true;
}

export function isStale(answer: ListingChange | StaleListing): answer is StaleListing {
  return (answer as Partial<StaleListing>).stale === true;
}

/** One page of a listing: at most `limit` notes, those after the path `after`. */
export interface ListingPage {
  limit: number;
  after?: string;
}

/** How far a listing read in pages has come. */
export interface ReadingProgress {
  seen: number;
  total: number;
}

/** Each path the page holds, with the state its text was read at (null: not known). */
export type KnownStates = Record<string, FileState | null>;

/**
 * One entry of a listing. An `unchanged` one was not read again: its content is the text the
 * page already holds, which is not the file's bytes (line endings may differ), so it must not
 * be taken in as news.
 */
export interface ListedFile extends NoteFile {
  unchanged?: boolean;
  /** Why the path cannot hold the note's file now; the entry then stands for the note, unread. */
  blocked?: string;
}

function heldEntry(path: string, content: string): ListedFile {
  const slash = path.lastIndexOf('/');
  const file = path.slice(slash + 1);
  const dot = file.lastIndexOf('.');
  return {
    name: dot < 0 ? file : file.slice(0, dot),
    path,
    folder: slash < 0 ? null : path.slice(0, slash),
    content,
    unchanged: true,
  };
}

export function knownStates(paths: Iterable<string>, states: Pick<ReadonlyMap<string, FileState>, 'get'>): KnownStates {
  // No prototype: a path is only ever a key.
  const known: KnownStates = Object.create(null) as KnownStates;
  for (const path of paths) known[path] = states.get(path) ?? null;
  return known;
}

/**
 * The full listing `change` stands for, given what was sent and the texts held for it. A host
 * that ignored `known` answered the full listing itself.
 */
export function fullListing(
  change: ListingChange | NoteFile[],
  known: KnownStates,
  texts: Pick<ReadonlyMap<string, string>, 'get'>,
): ListedFile[] {
  if (Array.isArray(change)) return change;
  const out: ListedFile[] = [...change.notes];
  const answered = new Set<string>(change.vanished);
  for (const f of change.notes) answered.add(f.path);
  const held = (path: string): ListedFile => heldEntry(path, texts.get(path) ?? '');
  for (const { path, reason } of change.blocked ?? []) {
    answered.add(path);
    out.push({ ...held(path), blocked: reason });
  }
  for (const path in known) {
    if (answered.has(path)) continue;
    const state = known[path];
    out.push({ ...held(path), ...(state ? { state } : {}) });
  }
  return out;
}

/**
 * What a refresh takes in: the listed entries that may differ from what the page holds (new or
 * changed notes in full, and paths a folder took over), and the held paths that left the
 * listing. Held paths in neither are as the page holds them.
 */
export interface ListingDelta {
  files: ListedFile[];
  gone: string[];
  /** The answer spoke for every held path (so it can tell another folder from this one). */
  whole: boolean;
  /** `files` is everything listed, not only what changed. */
  all: boolean;
}

/** The paths a page holds texts for. */
export interface HeldPaths {
  has(path: string): boolean;
  keys(): Iterable<string>;
}

/** A full listing as a delta against the paths held: every held path it lacks is gone. */
export function wholeDelta(files: NoteFile[], held: HeldPaths): ListingDelta {
  const present = new Set(files.map((f) => f.path));
  const gone: string[] = [];
  for (const path of held.keys()) if (!present.has(path)) gone.push(path);
  return { files, gone, whole: true, all: true };
}

/** An answer to every held state (or the full listing of a host that ignored them). */
export function changeDelta(change: ListingChange | NoteFile[], held: HeldPaths): ListingDelta {
  if (Array.isArray(change)) return wholeDelta(change, held);
  const files: ListedFile[] = [...change.notes];
  for (const { path, reason } of change.blocked ?? []) files.push({ ...heldEntry(path, ''), blocked: reason });
  return { files, gone: change.vanished.filter((p) => held.has(p)), whole: true, all: false };
}

/**
 * An answer to `partial` (only the states in `sent` went): what vanished is each path the
 * page holds at or below a vanished path, and below a folder looked at whole, those the
 * answer does not hold (a path sent with a state the host found unchanged is not gone: the
 * host names it among the vanished otherwise). Costs what changed, except that a vanished
 * path the page holds no note at (a folder, most likely) is looked for below it.
 */
export function reportedDelta(change: ListingChange, sent: KnownStates, held: HeldPaths): ListingDelta {
  const files: ListedFile[] = [...change.notes];
  const answered = new Set(change.notes.map((f) => f.path));
  for (const { path, reason } of change.blocked ?? []) {
    if (!held.has(path)) continue;
    answered.add(path);
    files.push({ ...heldEntry(path, ''), blocked: reason });
  }
  const gone = new Set<string>();
  const below: string[] = [];
  for (const path of change.vanished) {
    if (held.has(path)) gone.add(path);
    else below.push(path + '/');
  }
  const walked = (change.folders ?? []).map((f) => f + '/');
  if (below.length || walked.length) {
    for (const path of held.keys()) {
      if (answered.has(path)) continue;
      if (below.some((b) => path.startsWith(b))) gone.add(path);
      else if (!sent[path] && walked.some((w) => path.startsWith(w))) gone.add(path);
    }
  }
  for (const path of answered) gone.delete(path);
  return { files, gone: [...gone], whole: false, all: false };
}
