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
  /** In a page: where the next page starts (its `after`), while notes are left. */
  next?: string;
  /** In a page: how many of the folder's notes come up to where it ended, of how many. */
  seen?: number;
  total?: number;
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
  const held = (path: string): ListedFile => {
    const slash = path.lastIndexOf('/');
    const file = path.slice(slash + 1);
    const dot = file.lastIndexOf('.');
    return {
      name: dot < 0 ? file : file.slice(0, dot),
      path,
      folder: slash < 0 ? null : path.slice(0, slash),
      content: texts.get(path) ?? '',
      unchanged: true,
    };
  };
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
