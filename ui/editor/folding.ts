import type { EditorState, Extension } from '@codemirror/state';
import { codeFolding, foldEffect, foldKeymap, foldService, foldedRanges, unfoldEffect } from '@codemirror/language';
import { Decoration, EditorView, WidgetType, keymap } from '@codemirror/view';
import { visibleLineDecorations } from './visibleLines';

const headingLine = /^(#{1,6})[ \t]/;

/** The heading level of a line's text, or 0 when it is not a heading line. */
export function headingLevel(text: string): number {
  const m = headingLine.exec(text);
  return m ? m[1].length : 0;
}

/**
 * The section under the heading on the line starting at `lineStart`: from the end of that line to
 * the end of the last line before the next heading of the same or a higher level. Null when the line
 * is not a heading or has nothing under it.
 */
export function headingSection(state: EditorState, lineStart: number): { from: number; to: number } | null {
  const doc = state.doc;
  const line = doc.lineAt(lineStart);
  const level = headingLevel(line.text);
  if (!level) return null;
  let end = doc.length;
  for (let n = line.number + 1; n <= doc.lines; n++) {
    const next = doc.line(n);
    const l = headingLevel(next.text);
    if (l && l <= level) {
      end = next.from - 1;
      break;
    }
  }
  return end > line.to ? { from: line.to, to: end } : null;
}

function foldedAt(state: EditorState, from: number): { from: number; to: number } | null {
  let found: { from: number; to: number } | null = null;
  foldedRanges(state).between(from, from, (a, b) => {
    if (a === from) {
      found = { from: a, to: b };
      return false;
    }
  });
  return found;
}

class FoldArrow extends WidgetType {
  constructor(readonly folded: boolean) {
    super();
  }
  eq(other: FoldArrow) {
    return other.folded === this.folded;
  }
  toDOM(view: EditorView) {
    const el = document.createElement('span');
    // Drawn by the stylesheet: a glyph would need a fallback font at the first layout.
    el.className = 'kavro-fold-arrow' + (this.folded ? ' is-folded' : '');
    el.title = this.folded ? 'Expand section' : 'Collapse section';
    el.setAttribute('aria-hidden', 'true');
    el.addEventListener('mousedown', (e) => {
      e.preventDefault();
      const line = view.state.doc.lineAt(view.posAtDOM(el));
      const section = headingSection(view.state, line.from);
      if (!section) return;
      const folded = foldedAt(view.state, section.from);
      view.dispatch({ effects: folded ? unfoldEffect.of(folded) : foldEffect.of(section) });
    });
    return el;
  }
  ignoreEvent() {
    return true;
  }
}

const arrows = visibleLineDecorations(
  (line, view) => {
    if (line.text.charCodeAt(0) !== 35 /* # */) return null;
    const section = headingSection(view.state, line.from);
    if (!section) return null;
    return Decoration.widget({ widget: new FoldArrow(foldedAt(view.state, section.from) !== null), side: -1 });
  },
  (u) =>
    u.docChanged ||
    u.viewportChanged ||
    u.transactions.some((tr) => tr.effects.some((e) => e.is(foldEffect) || e.is(unfoldEffect))),
);

/** Heading sections as fold ranges, the fold state, fold arrows before headings and the fold keys. */
export function headingFolding(): Extension {
  return [
    foldService.of((state, lineStart) => headingSection(state, lineStart)),
    codeFolding(),
    arrows,
    keymap.of(foldKeymap),
  ];
}
