// Enter where the Markdown keymap gets it wrong: on a code block's closing fence (the code's
// own indentation must not leak into the note after it) and on an empty quote line (which
// ends the quote, as an empty item ends a list).
import { Prec, type EditorState, type Extension, type Transaction } from '@codemirror/state';
import { keymap, type EditorView } from '@codemirror/view';
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import type { SyntaxNode } from '@lezer/common';

const FENCE_LINE = /^([ \t]*)(`{3,}|~{3,})[ \t]*$/;
const EMPTY_QUOTE_LINE = /^(?:[ \t]{0,3}>[ \t]?)+[ \t]*$/;

/** The caret, when it is the only range and nothing but white space follows it on its line. */
function caretAtLineEnd(state: EditorState) {
  const { ranges, main } = state.selection;
  if (ranges.length !== 1 || !main.empty) return null;
  const line = state.doc.lineAt(main.head);
  return /\S/.test(line.text.slice(main.head - line.from)) ? null : line;
}

/** The line replaced by `insert`, the caret at its end. */
function replaceLine(state: EditorState, line: { from: number; to: number }, insert: string): Transaction {
  return state.update({
    changes: { from: line.from, to: line.to, insert },
    selection: { anchor: line.from + insert.length },
    scrollIntoView: true,
    userEvent: 'input',
  });
}

function treeTo(state: EditorState, pos: number) {
  return ensureSyntaxTree(state, pos, 50) ?? syntaxTree(state);
}

function enclosing(node: SyntaxNode | null, name: string): SyntaxNode | null {
  for (let n = node; n; n = n.parent) if (n.name === name) return n;
  return null;
}

/** What sits before a fence on its line, as indentation; null inside a quote, whose markers Enter must keep. */
function fenceIndent(state: EditorState, block: SyntaxNode): { indent: string; marker: string } | null {
  const open = state.doc.lineAt(block.from);
  const before = open.text.slice(0, block.from - open.from);
  if (before.includes('>')) return null;
  const marker = /^(`{3,}|~{3,})/.exec(state.sliceDoc(block.from, open.to));
  if (!marker) return null;
  return { indent: /^[ \t]*$/.test(before) ? before : ' '.repeat(before.length), marker: marker[1] };
}

/**
 * Enter at the end of a code block's closing fence, or on a blank line right below one: the
 * fence and the new line take the indentation of the block's opening fence. A fence line that
 * the code's indentation pushed too far to close the block is moved back, so it closes it.
 */
export function closeCodeBlock(state: EditorState): Transaction | null {
  const line = caretAtLineEnd(state);
  if (!line) return null;
  const tree = treeTo(state, line.to);
  const fence = FENCE_LINE.exec(line.text);
  if (fence) {
    const block = enclosing(tree.resolve(line.to, -1), 'FencedCode');
    if (!block || state.doc.lineAt(block.from).number === line.number) return null;
    const open = fenceIndent(state, block);
    if (!open || fence[2][0] !== open.marker[0] || fence[2].length < open.marker.length) return null;
    const text = open.indent + fence[2];
    const insert = `${text}${state.lineBreak}${open.indent}`;
    return replaceLine(state, line, insert);
  }
  if (/\S/.test(line.text) || line.number === 1) return null;
  let above = state.doc.line(line.number - 1);
  while (!/\S/.test(above.text) && above.number > 1) above = state.doc.line(above.number - 1);
  const mark = tree.resolve(above.to, -1);
  const block = mark.name === 'CodeMark' ? enclosing(mark, 'FencedCode') : null;
  if (!block || block.to !== above.to || state.doc.lineAt(block.from).number === above.number) return null;
  const open = fenceIndent(state, block);
  if (!open) return null;
  const insert = `${state.lineBreak}${open.indent}`;
  return replaceLine(state, line, insert);
}

/**
 * Enter on a quote line holding only its markers ends that level of quoting: the line drops
 * one marker and the caret goes to a new line below it, after a blank one so the text typed
 * next is not taken into the quote.
 */
export function leaveQuote(state: EditorState): Transaction | null {
  const line = caretAtLineEnd(state);
  if (!line || !EMPTY_QUOTE_LINE.test(line.text)) return null;
  const tree = treeTo(state, line.to);
  const first = line.from + line.text.indexOf('>');
  if (tree.resolve(first, 1).name !== 'QuoteMark') return null;
  const outer = (line.text.match(/>/g) ?? []).length - 1;
  const markers = Array(outer).fill('>').join(' ');
  const insert = `${markers}${state.lineBreak}${markers}${outer ? ' ' : ''}`;
  return replaceLine(state, line, insert);
}

const run = (command: (s: EditorState) => Transaction | null) => (view: EditorView) => {
  const tr = command(view.state);
  if (!tr) return false;
  view.dispatch(tr);
  return true;
};

/** Enter on closing fences and empty quote lines; ahead of the Markdown keymap, behind the completion popup's keys. */
export function enterKeys(): Extension {
  return Prec.highest(keymap.of([{ key: 'Enter', run: (v) => run(closeCodeBlock)(v) || run(leaveQuote)(v) }]));
}
