// The changes that turn one text into another, as CodeMirror changes: a character diff,
// so positions (the caret, a selection) map through an outside edit and stay in their words.
import { diff } from '@codemirror/merge';

// Past this many changed characters in a range the diff settles for a coarser answer; a huge
// rewrite from outside then costs milliseconds, not seconds.
const SCAN_LIMIT = 2000;

/** One replaced range of `before` and the text that takes its place. */
export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

/** Changes from `before` to `after`, in document order; empty when they are equal. */
export function textChanges(before: string, after: string): TextChange[] {
  if (before === after) return [];
  return diff(before, after, { scanLimit: SCAN_LIMIT, timeout: 200 }).map((c) => ({
    from: c.fromA,
    to: c.toA,
    insert: after.slice(c.fromB, c.toB),
  }));
}
