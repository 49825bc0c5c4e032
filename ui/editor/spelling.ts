// Spell checking of the prose: the browser's own checker (inside the host WebKit's, with the
// system's dictionaries and suggestions on right-click) marks words in text, never in code.
import { RangeSetBuilder, type Extension } from '@codemirror/state';
import { syntaxTree } from '@codemirror/language';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';

const noCheckLine = Decoration.line({ attributes: { spellcheck: 'false' } });
const noCheckMark = Decoration.mark({ attributes: { spellcheck: 'false' } });

// Blocks whose every line is code or markup, and inline spans that are not words.
const CODE_BLOCKS = new Set(['FencedCode', 'CodeBlock', 'HTMLBlock', 'CommentBlock']);
const CODE_SPANS = new Set(['InlineCode', 'URL', 'Autolink', 'HTMLTag']);

function codeRanges(view: EditorView): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  const { doc } = view.state;
  for (const { from, to } of view.visibleRanges) {
    syntaxTree(view.state).iterate({
      from,
      to,
      enter: (node) => {
        if (CODE_BLOCKS.has(node.name)) {
          const end = doc.lineAt(node.to).number;
          for (let n = doc.lineAt(node.from).number; n <= end; n++) {
            const line = doc.line(n);
            if (line.from >= from && line.from <= to) builder.add(line.from, line.from, noCheckLine);
          }
          return false;
        }
        if (CODE_SPANS.has(node.name)) {
          builder.add(node.from, node.to, noCheckMark);
          return false;
        }
        return undefined;
      },
    });
  }
  return builder.finish();
}

const codeUnchecked = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = codeRanges(view);
    }
    update(u: ViewUpdate) {
      if (u.docChanged || u.viewportChanged || syntaxTree(u.startState) !== syntaxTree(u.state))
        this.decorations = codeRanges(u.view);
    }
  },
  { decorations: (p) => p.decorations },
);

/** Spell checking on for the note's prose and off in its code; off entirely when `on` is false. */
export function spelling(on: boolean): Extension {
  return on
    ? [EditorView.contentAttributes.of({ spellcheck: 'true' }), codeUnchecked]
    : EditorView.contentAttributes.of({ spellcheck: 'false' });
}
