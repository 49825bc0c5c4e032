// Test helpers: documents written with "|" for a caret and "«…»" for a selection (anchor « head »).
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorSelection, EditorState, type Extension, type TransactionSpec } from '@codemirror/state';

export function stateOf(marked: string, extensions: Extension = []): EditorState {
  const ranges = [];
  let doc = '';
  let anchor = -1;
  for (const ch of marked) {
    if (ch === '|') ranges.push(EditorSelection.cursor(doc.length));
    else if (ch === '«') anchor = doc.length;
    else if (ch === '»') ranges.push(EditorSelection.range(anchor, doc.length));
    else doc += ch;
  }
  return EditorState.create({
    doc,
    selection: ranges.length ? EditorSelection.create(ranges) : undefined,
    extensions: [EditorState.allowMultipleSelections.of(true), extensions],
  });
}

/**
 * Has the state's parser cover the document (up to `upto`), however long a busy machine takes:
 * the parser works to a clock, so one slice of it may end before the document does.
 */
export function parsed(state: EditorState, upto = state.doc.length): EditorState {
  for (let slice = 0; slice < 120; slice++) if (ensureSyntaxTree(state, upto, 1000)) return state;
  throw new Error('the document was not parsed in two minutes');
}

export function marked(state: EditorState): string {
  const doc = state.doc.toString();
  const marks: [number, string][] = [];
  for (const r of state.selection.ranges) {
    if (r.empty) marks.push([r.head, '|']);
    else marks.push([r.from, '«'], [r.to, '»']);
  }
  marks.sort((a, b) => b[0] - a[0] || (a[1] === '«' ? 1 : -1));
  let out = doc;
  for (const [pos, m] of marks) out = out.slice(0, pos) + m + out.slice(pos);
  return out;
}

/** Applies a pure command to a marked document and returns the marked result, or null. */
export function apply(cmd: (s: EditorState) => TransactionSpec | null, input: string): string | null {
  const state = stateOf(input);
  const spec = cmd(state);
  return spec ? marked(state.update(spec).state) : null;
}
