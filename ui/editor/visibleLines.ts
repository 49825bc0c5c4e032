import { RangeSetBuilder } from '@codemirror/state';
import { Decoration, type DecorationSet, type EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import type { Line } from '@codemirror/state';

/**
 * A view plugin whose decorations come from the visible lines only: `decorate` returns the
 * decoration to put at a line's start, or null; the set is rebuilt when `rebuild` says so.
 */
export function visibleLineDecorations(
  decorate: (line: Line, view: EditorView) => Decoration | null,
  rebuild: (u: ViewUpdate) => boolean,
) {
  const build = (view: EditorView): DecorationSet => {
    const b = new RangeSetBuilder<Decoration>();
    for (const { from, to } of view.visibleRanges) {
      for (let pos = from; pos <= to;) {
        const line = view.state.doc.lineAt(pos);
        const deco = decorate(line, view);
        if (deco) b.add(line.from, line.from, deco);
        pos = line.to + 1;
      }
    }
    return b.finish();
  };
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(u: ViewUpdate) {
        if (rebuild(u)) this.decorations = build(u.view);
      }
    },
    { decorations: (p) => p.decorations },
  );
}
