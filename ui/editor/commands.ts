import { EditorSelection, type EditorState, type TransactionSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';

/** A pure editing behaviour: the change to make, or null when it does not apply. */
export type StateCommandSpec = (state: EditorState) => TransactionSpec | null;

/** Runs a behaviour on a view: dispatches it with the main selection scrolled into view, then focuses. */
export function runSpec(view: EditorView, spec: StateCommandSpec): boolean {
  const tr = spec(view.state);
  if (!tr) return false;
  view.dispatch({ ...tr, scrollIntoView: true });
  view.focus();
  return true;
}

/** Wraps every selection range in `marker`, or unwraps it when the marker already surrounds it. */
export function toggleWrapSpec(marker: string): StateCommandSpec {
  return (state) => {
    const n = marker.length;
    const tr = state.changeByRange((range) => {
      const before = state.sliceDoc(range.from - n, range.from);
      const after = state.sliceDoc(range.to, range.to + n);
      if (range.from >= n && before === marker && after === marker) {
        return {
          changes: [
            { from: range.from - n, to: range.from },
            { from: range.to, to: range.to + n },
          ],
          range: EditorSelection.range(range.anchor - n, range.head - n),
        };
      }
      const text = state.sliceDoc(range.from, range.to);
      return {
        changes: { from: range.from, to: range.to, insert: marker + text + marker },
        range: EditorSelection.range(range.anchor + n, range.head + n),
      };
    });
    return { ...tr, userEvent: 'input.format' };
  };
}

const headingPrefix = /^(#{1,6})\s+/;

/** Makes the line of each range's head a heading of `level`, or plain text when it already is one. */
export function toggleHeadingSpec(level: number): StateCommandSpec {
  return (state) => {
    const tr = state.changeByRange((range) => {
      const line = state.doc.lineAt(range.head);
      const m = headingPrefix.exec(line.text);
      const clamp = (pos: number, delta: number) =>
        pos < line.from ? pos : pos > line.to ? pos + delta : Math.max(line.from, pos + delta);
      if (m && m[1].length === level) {
        const len = m[0].length;
        return {
          changes: { from: line.from, to: line.from + len },
          range: EditorSelection.range(clamp(range.anchor, -len), clamp(range.head, -len)),
        };
      }
      const insert = '#'.repeat(level) + ' ';
      const oldLen = m ? m[0].length : 0;
      const delta = insert.length - oldLen;
      return {
        changes: { from: line.from, to: line.from + oldLen, insert },
        range: EditorSelection.range(clamp(range.anchor, delta), clamp(range.head, delta)),
      };
    });
    return { ...tr, userEvent: 'input.format' };
  };
}

/** Adds `prefix` at the start of the line of each range's head, or removes it when present. */
export function toggleLinePrefixSpec(prefix: string): StateCommandSpec {
  return (state) => {
    const seen = new Set<number>();
    const changes: { from: number; to?: number; insert?: string }[] = [];
    for (const range of state.selection.ranges) {
      const line = state.doc.lineAt(range.head);
      if (seen.has(line.from)) continue;
      seen.add(line.from);
      if (line.text.startsWith(prefix)) changes.push({ from: line.from, to: line.from + prefix.length });
      else changes.push({ from: line.from, insert: prefix });
    }
    const set = state.changes(changes);
    return { changes: set, selection: state.selection.map(set, 1), userEvent: 'input.format' };
  };
}

/** Turns each range into "[text](url)" (the selection, or "text" when empty) and selects "url". */
export const insertLinkSpec: StateCommandSpec = (state) => {
  const tr = state.changeByRange((range) => {
    const text = range.empty ? 'text' : state.sliceDoc(range.from, range.to);
    const insert = `[${text}](url)`;
    const urlAt = range.from + text.length + 3;
    return {
      changes: { from: range.from, to: range.to, insert },
      range: EditorSelection.range(urlAt, urlAt + 3),
    };
  });
  return { ...tr, userEvent: 'input' };
};

/** Bold/italic/strike/code: wraps or unwraps every selection range in `marker`. */
export function toggleWrap(view: EditorView, marker: string): boolean {
  return runSpec(view, toggleWrapSpec(marker));
}

/** Heading level 1–6 on each range's line; the same level again removes it. */
export function toggleHeading(view: EditorView, level: number): boolean {
  return runSpec(view, toggleHeadingSpec(level));
}

/** Toggles a line prefix such as "> ", "- " or "- [ ] " on each range's line. */
export function toggleLinePrefix(view: EditorView, prefix: string): boolean {
  return runSpec(view, toggleLinePrefixSpec(prefix));
}

/** Inserts a Markdown link around each range with "url" selected. */
export function insertLink(view: EditorView): boolean {
  return runSpec(view, insertLinkSpec);
}
