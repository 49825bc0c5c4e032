// The library's filter, worked out in slices between frames: searching the text of tens of
// thousands of notes in one go would hold up the filter box's own typing.
import { useEffect, useState } from 'react';
import { filterQuery, noteMatches, type LibraryNote } from './library';

/** Time one slice may take, in ms; the page paints and takes keys in between. */
export const SLICE_MS = 8;

export interface FilterResult {
  /** The query the ids answer (trimmed, lower-cased). */
  query: string;
  ids: ReadonlySet<string>;
}

/** Per query, what each note record answered; records are replaced on change, so identity is enough. */
class MatchMemo {
  private query = '';
  private answers = new WeakMap<LibraryNote, boolean>();

  matches(note: LibraryNote, query: string): boolean {
    if (query !== this.query) {
      this.query = query;
      this.answers = new WeakMap();
    }
    let answer = this.answers.get(note);
    if (answer === undefined) {
      answer = noteMatches(note, query);
      this.answers.set(note, answer);
    }
    return answer;
  }
}

/**
 * Finds the ids of the notes matching `query` a slice at a time (`yieldTo` runs the next
 * slice later); calls `done` with them unless `cancelled()` turned true first.
 */
export function matchInSlices(
  files: readonly LibraryNote[],
  query: string,
  memo: { matches(note: LibraryNote, query: string): boolean },
  options: {
    done: (ids: Set<string>) => void;
    cancelled: () => boolean;
    yieldTo: (next: () => void) => void;
    now?: () => number;
    sliceMs?: number;
  },
): void {
  const now = options.now ?? (() => performance.now());
  const sliceMs = options.sliceMs ?? SLICE_MS;
  const ids = new Set<string>();
  let i = 0;
  const step = () => {
    if (options.cancelled()) return;
    const end = now() + sliceMs;
    while (i < files.length) {
      const note = files[i++];
      if (memo.matches(note, query)) ids.add(note.id);
      if ((i & 63) === 0 && now() >= end) break;
    }
    if (i < files.length) options.yieldTo(step);
    else options.done(ids);
  };
  step();
}

/**
 * The last finished filter result for `filter` over `files`, or null while the filter is
 * empty. Until a search finishes, the result of the one before stays (the list does not blink).
 */
export function useFilterMatches(files: readonly LibraryNote[], filter: string): FilterResult | null {
  const [result, setResult] = useState<FilterResult | null>(null);
  const [memo] = useState(() => new MatchMemo());
  const query = filterQuery(filter);
  useEffect(() => {
    if (!query) {
      setResult(null);
      return;
    }
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const start = setTimeout(() =>
      matchInSlices(files, query, memo, {
        done: (ids) => setResult({ query, ids }),
        cancelled: () => cancelled,
        yieldTo: (next) => {
          timer = setTimeout(next, 0);
        },
      }),
    );
    return () => {
      cancelled = true;
      clearTimeout(start);
      clearTimeout(timer);
    };
  }, [files, query, memo]);
  return query ? result : null;
}
