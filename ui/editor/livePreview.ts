import { type EditorState, type Extension, type Range, StateField, type Transaction } from '@codemirror/state';
import { syntaxTree } from '@codemirror/language';
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import type { SyntaxNode } from '@lezer/common';
import { ImageWidget, MathWidget, RuleWidget, TaskWidget } from './widgets';
import { docText } from './docText';

/** Above this length a caret move alone does not rebuild the preview. */
export const SELECTION_REBUILD_LIMIT = 120_000;

const hidden = Decoration.replace({});
const syntaxMark = Decoration.mark({ class: 'kavro-syntax' });
const marks: Record<string, Decoration> = {
  StrongEmphasis: Decoration.mark({ class: 'kavro-strong' }),
  Emphasis: Decoration.mark({ class: 'kavro-em' }),
  Strikethrough: Decoration.mark({ class: 'kavro-strike' }),
  InlineCode: Decoration.mark({ class: 'kavro-code' }),
  Link: Decoration.mark({ class: 'kavro-link' }),
};
const wikiMark = Decoration.mark({ class: 'kavro-wikilink' });
const tagMark = Decoration.mark({ class: 'kavro-tag' });
const lineDecos = new Map<string, Decoration>();
function lineDeco(cls: string): Decoration {
  let d = lineDecos.get(cls);
  if (!d) lineDecos.set(cls, (d = Decoration.line({ class: cls })));
  return d;
}

function touches(state: EditorState, a: number, b: number): boolean {
  return state.selection.ranges.some((r) => r.from <= b && r.to >= a);
}

/** Lines 1..n of a frontmatter block as [from, to], or null when there is none. */
export function frontmatterRange(state: EditorState): { from: number; to: number } | null {
  const doc = state.doc;
  if (doc.lines < 2 || doc.line(1).text.trim() !== '---') return null;
  for (let n = 2; n <= doc.lines; n++) {
    const line = doc.line(n);
    if (line.text.trim() === '---') return { from: 0, to: line.to };
  }
  return null;
}

const wikiRe = /\[\[([^\]\n]+)\]\]/g;
const tagRe = /(^|\s)(@[\p{L}\d][\p{L}\d_/-]*)/gmu;
const displayMathRe = /\$\$([\s\S]+?)\$\$/g;
const inlineMathRe = /(?<!\$)\$(?!\$)([^$\n]+?)\$(?!\$)/g;
const imageRe = /^!\[([^\]]*)\]\(([^)\s]+)/;

/** The preview's decorations, and the subset (hidden ranges and widgets) the caret steps over. */
export interface PreviewDecorations {
  all: DecorationSet;
  atomic: DecorationSet;
}

/** Builds the live preview for the given ranges of the document (normally the visible ones). */
export function buildPreview(state: EditorState, ranges: readonly { from: number; to: number }[]): PreviewDecorations {
  const out: Range<Decoration>[] = [];
  const replaced = new Set<Range<Decoration>>();
  const replace = (d: Decoration, a: number, b: number) => {
    const r = d.range(a, b);
    replaced.add(r);
    out.push(r);
  };
  const lineClasses = new Map<number, string[]>();
  const addLine = (pos: number, cls: string) => {
    const list = lineClasses.get(pos);
    if (!list) lineClasses.set(pos, [cls]);
    else if (!list.includes(cls)) list.push(cls);
  };
  const doc = state.doc;
  const linesOf = (from: number, to: number, clipFrom: number, clipTo: number, cls: string[]) => {
    const start = doc.lineAt(Math.max(from, clipFrom)).number;
    const end = doc.lineAt(Math.min(to, clipTo)).number;
    for (let n = start; n <= end; n++) for (const c of cls) addLine(doc.line(n).from, c);
  };

  const front = frontmatterRange(state);
  const tree = syntaxTree(state);

  for (const { from, to } of ranges) {
    if (front && from <= front.to) linesOf(front.from, front.to, from, to, ['kavro-frontmatter']);
    const text = doc.sliceString(from, to);

    const wikis: [number, number][] = [];
    for (const m of text.matchAll(wikiRe)) {
      const a = from + m.index!;
      const b = a + m[0].length;
      wikis.push([a, b]);
      out.push(wikiMark.range(a, b));
    }
    const inWiki = (pos: number) => wikis.some(([a, b]) => pos >= a && pos < b);
    // Dollar signs in code are code (shell variables, prices in strings), never math.
    const code: [number, number][] = [];
    const inCode = (a: number, b: number) => code.some(([x, y]) => a < y && b > x);

    tree.iterate({
      from,
      to,
      enter: (ref) => {
        const name = ref.name;
        const node = ref.node;
        // Frontmatter is not Markdown: its fences would otherwise read as rules and setext headings.
        if (front && node.from <= front.to && name !== 'Document') return false;
        if (name.startsWith('ATXHeading')) {
          const level = Number(name.slice(10));
          const line = doc.lineAt(node.from);
          addLine(line.from, `kavro-h${level}`);
          const mark = node.getChild('HeaderMark');
          if (mark) {
            if (touches(state, line.from, line.to)) out.push(syntaxMark.range(mark.from, mark.to));
            else {
              let end = mark.to;
              while (end < line.to && /\s/.test(doc.sliceString(end, end + 1))) end++;
              replace(hidden, line.from, end);
            }
          }
          return;
        }
        switch (name) {
          case 'InlineCode':
            code.push([node.from, node.to]);
            out.push(marks[name].range(node.from, node.to));
            return;
          case 'StrongEmphasis':
          case 'Emphasis':
          case 'Strikethrough':
            out.push(marks[name].range(node.from, node.to));
            return;
          case 'CodeBlock':
            code.push([node.from, node.to]);
            return;
          case 'Link':
            if (inWiki(node.from) || isCalloutMarker(node)) return false;
            out.push(marks.Link.range(node.from, node.to));
            return;
          case 'ListMark': {
            if (node.parent?.getChild('Task')) {
              const lineEnd = doc.lineAt(node.from).to;
              replace(hidden, node.from, Math.min(node.to + 1, lineEnd));
            }
            return;
          }
          case 'EmphasisMark':
          case 'StrikethroughMark':
          case 'CodeMark': {
            const p = node.parent!;
            if (touches(state, p.from, p.to)) out.push(syntaxMark.range(node.from, node.to));
            else replace(hidden, node.from, node.to);
            return;
          }
          case 'LinkMark':
          case 'URL':
            linkPart(node);
            return;
          case 'Image': {
            const line = doc.lineAt(node.from);
            if (node.to > line.to || touches(state, line.from, line.to)) return;
            const m = imageRe.exec(doc.sliceString(node.from, node.to));
            if (m) replace(Decoration.replace({ widget: new ImageWidget(m[2], m[1]) }), node.from, node.to);
            return false;
          }
          case 'Blockquote': {
            const first = doc.lineAt(node.from);
            const callout = /^\s*>?\s*\[!(\w+)\]/.exec(first.text);
            const cls = callout
              ? ['kavro-quote-line', 'kavro-callout-line', `kavro-callout-${callout[1].toLowerCase()}`]
              : ['kavro-quote-line'];
            linesOf(node.from, node.to, from, to, cls);
            return;
          }
          case 'FencedCode':
            code.push([node.from, node.to]);
            linesOf(node.from, node.to, from, to, ['kavro-code-line']);
            return;
          case 'HorizontalRule': {
            const line = doc.lineAt(node.from);
            if (!touches(state, line.from, line.to) && line.to > line.from)
              replace(Decoration.replace({ widget: new RuleWidget() }), line.from, line.to);
            return;
          }
          case 'TaskMarker': {
            const checked = doc.sliceString(node.from, node.to).toLowerCase().includes('x');
            replace(Decoration.replace({ widget: new TaskWidget(checked, node.from) }), node.from, node.to);
            return;
          }
        }
      },
    });

    // "[!note]" opening a callout parses as a link but is the callout's type.
    function isCalloutMarker(node: SyntaxNode) {
      return (
        !node.getChild('URL') &&
        node.parent?.parent?.name === 'Blockquote' &&
        /^\[!\w+\]$/.test(doc.sliceString(node.from, node.to))
      );
    }

    function linkPart(node: SyntaxNode) {
      const p = node.parent;
      if (!p || inWiki(node.from) || p.name === 'Image') return;
      // Bare addresses and the address of an autolink stay readable; only link syntax is hidden.
      if (p.name !== 'Link' && !(p.name === 'Autolink' && node.name === 'LinkMark')) return;
      if (touches(state, p.from, p.to)) out.push(syntaxMark.range(node.from, node.to));
      else replace(hidden, node.from, node.to);
    }

    for (const m of text.matchAll(tagRe)) {
      const a = from + m.index! + m[1].length;
      out.push(tagMark.range(a, a + m[2].length));
    }
    for (const m of text.matchAll(displayMathRe)) {
      const a = from + m.index!;
      const b = a + m[0].length;
      // Spans over several lines are drawn by the block field below.
      if (m[0].includes('\n') || touches(state, a, b) || inCode(a, b)) continue;
      replace(Decoration.replace({ widget: new MathWidget(m[1].trim(), true) }), a, b);
    }
    for (const m of text.matchAll(inlineMathRe)) {
      const a = from + m.index!;
      const b = a + m[0].length;
      if (touches(state, a, b) || inCode(a, b)) continue;
      replace(Decoration.replace({ widget: new MathWidget(m[1].trim(), false) }), a, b);
    }
  }

  for (const [pos, cls] of lineClasses) out.push(lineDeco(cls.join(' ')).range(pos));

  out.sort((x, y) => x.from - y.from || x.value.startSide - y.value.startSide);
  // A replacement that starts inside an earlier one would be drawn twice or not at all.
  const kept: Range<Decoration>[] = [];
  const atomic: Range<Decoration>[] = [];
  let replacedTo = -1;
  for (const r of out) {
    if (replaced.has(r)) {
      if (r.from < replacedTo) continue;
      replacedTo = r.to;
      atomic.push(r);
    }
    kept.push(r);
  }
  return { all: Decoration.set(kept), atomic: Decoration.set(atomic) };
}

const previewPlugin = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    atomic: DecorationSet;
    constructor(view: EditorView) {
      ({ all: this.decorations, atomic: this.atomic } = buildPreview(view.state, view.visibleRanges));
    }
    update(u: ViewUpdate) {
      const rebuild =
        u.docChanged ||
        u.viewportChanged ||
        syntaxTree(u.state) !== syntaxTree(u.startState) ||
        (u.selectionSet && u.state.doc.length <= SELECTION_REBUILD_LIMIT);
      if (rebuild) ({ all: this.decorations, atomic: this.atomic } = buildPreview(u.view.state, u.view.visibleRanges));
    }
  },
  { decorations: (p) => p.decorations },
);

interface BlockSpan {
  from: number;
  to: number;
  widget: MathWidget | ImageWidget;
}

const blockMathRe = /\$\$([\s\S]+?)\$\$/g;
const blockImageRe = /!\[([^\]]*)\]\(([^)\s]+)\)/g;

/**
 * Display math and images that span lines, each covering whole lines, found over the whole
 * note by their text alone (code blocks not yet left out).
 */
function blockCandidates(state: EditorState): BlockSpan[] {
  const doc = state.doc;
  const text = docText(doc);
  const spans: BlockSpan[] = [];
  const whole = (a: number, b: number) => doc.lineAt(a).from === a && doc.lineAt(b).to === b;
  if (text.includes('$$')) {
    for (const m of text.matchAll(blockMathRe)) {
      const a = m.index!;
      const b = a + m[0].length;
      if (m[0].includes('\n') && whole(a, b)) spans.push({ from: a, to: b, widget: new MathWidget(m[1].trim(), true) });
    }
  }
  if (text.includes('![')) {
    for (const m of text.matchAll(blockImageRe)) {
      const a = m.index!;
      const b = a + m[0].length;
      if (m[1].includes('\n') && whole(a, b)) spans.push({ from: a, to: b, widget: new ImageWidget(m[2], m[1]) });
    }
  }
  return spans.sort((x, y) => x.from - y.from);
}

function inCode(state: EditorState, pos: number): boolean {
  for (let n: SyntaxNode | null = syntaxTree(state).resolveInner(pos, 1); n; n = n.parent)
    if (n.name === 'FencedCode' || n.name === 'CodeBlock') return true;
  return false;
}

/** Display math and images that span lines, each covering whole lines, outside code. */
export function findBlockSpans(state: EditorState): BlockSpan[] {
  return blockCandidates(state).filter((s) => !inCode(state, s.from));
}

function blockDecorations(state: EditorState, spans: BlockSpan[]): DecorationSet {
  let last = -1;
  const ranges: Range<Decoration>[] = [];
  for (const s of spans) {
    if (s.from <= last || touches(state, s.from, s.to) || inCode(state, s.from)) continue;
    last = s.to;
    ranges.push(Decoration.replace({ widget: s.widget, block: true }).range(s.from, s.to));
  }
  return Decoration.set(ranges);
}

// Characters that can open, close or break a span.
const significant = /[$![\]()]/;
// Lines on which a line break (or, in an image address, a space) can make or break a span.
const spanLine = /\$\$|!\[|\]\(/;

/** True when an edit cannot change which spans exist: plain text away from every span. */
function plainEdit(tr: Transaction, spans: readonly BlockSpan[]): boolean {
  let plain = true;
  const doc = tr.newDoc;
  tr.changes.iterChanges((fromA, toA, fromB, toB, inserted) => {
    if (!plain) return;
    const added = inserted.toString();
    const removed = tr.startState.sliceDoc(fromA, toA);
    if (significant.test(added) || significant.test(removed)) plain = false;
    else if (spans.some((s) => fromA <= s.to && toA >= s.from)) plain = false;
    else if (/\s/.test(added) || /\s/.test(removed)) {
      plain = !spanLine.test(doc.sliceString(doc.lineAt(fromB).from, doc.lineAt(toB).to));
    }
  });
  return plain;
}

function mapSpans(tr: Transaction, spans: readonly BlockSpan[]): BlockSpan[] {
  return spans.map((s) => ({ ...s, from: tr.changes.mapPos(s.from), to: tr.changes.mapPos(s.to) }));
}

// Line-crossing replacements must come from state, not from a view plugin. The whole note is
// read again only when an edit could change the spans; typing plain text just moves them, and
// a newer syntax tree only changes which of them lie in code.
const blockField = StateField.define<{ spans: BlockSpan[]; decos: DecorationSet }>({
  create(state) {
    const spans = blockCandidates(state);
    return { spans, decos: blockDecorations(state, spans) };
  },
  update(value, tr) {
    let spans = value.spans;
    if (tr.docChanged) spans = plainEdit(tr, spans) ? mapSpans(tr, spans) : blockCandidates(tr.state);
    else if (!tr.selection && syntaxTree(tr.state) === syntaxTree(tr.startState)) return value;
    if (spans.length === 0 && value.spans.length === 0) return value;
    return { spans, decos: blockDecorations(tr.state, spans) };
  },
  provide: (f) => [
    EditorView.decorations.from(f, (v) => v.decos),
    EditorView.atomicRanges.of((view) => view.state.field(f).decos),
  ],
});

/** The live preview: markup hidden away from the caret, widgets for images, tasks, rules and math. */
export function livePreview(): Extension {
  return [
    previewPlugin,
    EditorView.atomicRanges.of((view) => view.plugin(previewPlugin)?.atomic ?? Decoration.none),
    blockField,
  ];
}
