import type { Extension } from '@codemirror/state';
import { Decoration } from '@codemirror/view';
import { visibleLineDecorations } from './visibleLines';

const dim = Decoration.line({ class: 'kavro-dim' });

// A selection range lights every line from its start's line to its end's line.
const focusPlugin = visibleLineDecorations(
  (line, view) => (view.state.selection.ranges.some((r) => line.from <= r.to && line.to >= r.from) ? null : dim),
  (u) => u.docChanged || u.selectionSet || u.viewportChanged,
);

/** Focus mode: every visible line outside the selection's lines is dimmed (`kavro-dim`). */
export function focusMode(): Extension {
  return focusPlugin;
}
