import { type Extension, RangeSetBuilder } from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';

const dim = Decoration.line({ class: 'kavro-dim' });

const focusPlugin = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = this.build(view);
    }
    update(u: ViewUpdate) {
      if (u.docChanged || u.selectionSet || u.viewportChanged) this.decorations = this.build(u.view);
    }
    build(view: EditorView): DecorationSet {
      const { doc, selection } = view.state;
      const lit = selection.ranges.map((r) => [doc.lineAt(r.from).number, doc.lineAt(r.to).number]);
      const b = new RangeSetBuilder<Decoration>();
      for (const { from, to } of view.visibleRanges) {
        for (let pos = from; pos <= to; ) {
          const line = doc.lineAt(pos);
          if (!lit.some(([a, z]) => line.number >= a && line.number <= z)) b.add(line.from, line.from, dim);
          pos = line.to + 1;
        }
      }
      return b.finish();
    }
  },
  { decorations: (p) => p.decorations },
);

/** Focus mode: every visible line outside the selection's lines is dimmed (`kavro-dim`). */
export function focusMode(): Extension {
  return focusPlugin;
}
