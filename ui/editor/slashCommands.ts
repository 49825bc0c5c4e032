import type { Completion, CompletionContext, CompletionResult, CompletionSource } from '@codemirror/autocomplete';
import type { EditorView } from '@codemirror/view';
import { localDate, localTime } from '../exchange/dates';

/** Sort key that keeps equal matches in their list order rather than alphabetical order. */
export const completionOrder = (i: number) => String(i).padStart(5, '0');

/** One entry of the slash menu; `caret` counts from the start of the inserted text (default: its end). */
export interface SlashEntry {
  label: string;
  detail: string;
  insert: string | (() => string);
  caret?: number;
}

const fence = '```';

/** The slash menu's entries in menu order. */
export const SLASH_ENTRIES: readonly SlashEntry[] = [
  { label: 'Heading 1', detail: '#', insert: '# ' },
  { label: 'Heading 2', detail: '##', insert: '## ' },
  { label: 'Heading 3', detail: '###', insert: '### ' },
  { label: 'Bullet list', detail: '-', insert: '- ' },
  { label: 'Numbered list', detail: '1.', insert: '1. ' },
  { label: 'Task', detail: '- [ ]', insert: '- [ ] ' },
  { label: 'Quote', detail: '>', insert: '> ' },
  { label: 'Callout', detail: '[!note]', insert: '> [!note] ' },
  { label: 'Code block', detail: fence, insert: `${fence}\n\n${fence}`, caret: 4 },
  { label: 'Math block', detail: '$$', insert: '$$\n\n$$', caret: 3 },
  { label: 'Divider', detail: '---', insert: '---\n' },
  { label: 'Table', detail: 'grid', insert: '| Col | Col |\n| --- | --- |\n|  |  |\n', caret: 0 },
  { label: "Today's date", detail: 'date', insert: () => localDate() },
  { label: 'Current time', detail: 'time', insert: () => localTime() },
];

function applyEntry(entry: SlashEntry) {
  return (view: EditorView, _c: Completion, from: number, to: number) => {
    const text = typeof entry.insert === 'function' ? entry.insert() : entry.insert;
    const caret = from + (entry.caret ?? text.length);
    view.dispatch({
      changes: { from, to, insert: text },
      selection: { anchor: caret },
      userEvent: 'input.complete',
      scrollIntoView: true,
    });
  };
}

const options: Completion[] = SLASH_ENTRIES.map((e, i) => ({
  label: '/' + e.label,
  sortText: completionOrder(i),
  detail: e.detail,
  apply: applyEntry(e),
}));

/** Offers the slash entries when the caret's line so far is "/" and a word. */
export const slashSource: CompletionSource = (ctx: CompletionContext): CompletionResult | null => {
  const line = ctx.state.doc.lineAt(ctx.pos);
  const before = ctx.state.sliceDoc(line.from, ctx.pos);
  if (!/^\/(\w*)$/.test(before)) return null;
  return { from: line.from, options, filter: true };
};
