// The note's word count, kept by the editor from each change: only the lines a change touches
// are counted again, so a keystroke in a long note costs a line, not the note.
import { StateField, type EditorState, type Text, type Transaction } from '@codemirror/state';
import { docText } from './docText';

const WORD = /[\p{L}\p{N}'’-]+/gu;
let words: Intl.Segmenter | null | undefined;

/**
 * Words by Unicode word boundaries, so vowel marks and other combining marks stay inside
 * their word; a hyphenated word ("well-known") counts once. Engines without a segmenter
 * count runs of letters, digits, apostrophes and hyphens.
 */
export function wordCount(text: string): number {
  if (text.length <= CHUNK_CHARS) return chunkWords(text);
  // The segmenter slows down with the length of what it is given; words end at line breaks,
  // so a long text is counted a few lines at a time.
  let n = 0;
  for (let i = 0; i < text.length;) {
    let end = i + CHUNK_CHARS;
    if (end >= text.length) end = text.length;
    else {
      const back = text.lastIndexOf('\n', end);
      const ahead = back > i ? back : text.indexOf('\n', end);
      end = ahead < 0 ? text.length : ahead + 1;
    }
    n += chunkWords(text.slice(i, end));
    i = end;
  }
  return n;
}

const CHUNK_CHARS = 2000;

function chunkWords(text: string): number {
  const t = text.trim();
  if (!t) return 0;
  if (words === undefined)
    words = typeof Intl.Segmenter === 'function' ? new Intl.Segmenter(undefined, { granularity: 'word' }) : null;
  if (!words) return t.match(WORD)?.length ?? 0;
  let n = 0;
  let before: Intl.SegmentData | undefined;
  let last: Intl.SegmentData | undefined;
  for (const seg of words.segment(t)) {
    const joined =
      seg.isWordLike &&
      last?.segment === '-' &&
      before?.isWordLike &&
      before.index + before.segment.length === last.index;
    if (seg.isWordLike && !joined) n++;
    before = last;
    last = seg;
  }
  return n;
}

/** Words never hold a line break (one always ends a word), so whole lines can be counted apart and added up. */
function linesWords(doc: Text, from: number, to: number): number {
  return wordCount(doc.sliceString(doc.lineAt(from).from, doc.lineAt(to).to));
}

/** The count after `tr`, from the count before it: the touched lines' words out, their new words in. */
export function countAfter(before: number, tr: Transaction): number {
  const spans: Array<[number, number, number, number]> = [];
  const old = tr.startState.doc;
  const doc = tr.newDoc;
  tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    const a0 = old.lineAt(fromA).from;
    const a1 = old.lineAt(toA).to;
    const b0 = doc.lineAt(fromB).from;
    const b1 = doc.lineAt(toB).to;
    const last = spans[spans.length - 1];
    // Two changes on one line count that line once.
    if (last && a0 <= last[1]) {
      last[1] = Math.max(last[1], a1);
      last[3] = Math.max(last[3], b1);
    } else spans.push([a0, a1, b0, b1]);
  });
  let count = before;
  for (const [a0, a1, b0, b1] of spans) count += linesWords(doc, b0, b1) - linesWords(old, a0, a1);
  return count;
}

/** Above this length the first count waits until someone asks for it (opening a long note stays quick). */
const COUNT_AT_OPEN_CHARS = 200_000;
/** Counts taken on request, by document, for the field to go on from. */
const asked = new WeakMap<Text, number>();

const counted = StateField.define<number | undefined>({
  create: (state) => (state.doc.length > COUNT_AT_OPEN_CHARS ? undefined : wordCount(docText(state.doc))),
  update: (count, tr) => {
    if (!tr.docChanged) return count;
    const before = count ?? asked.get(tr.startState.doc);
    return before === undefined ? undefined : countAfter(before, tr);
  },
});

/** The extension that keeps the count; read it with `editorWordCount`. */
export function wordCounter() {
  return counted;
}

/** The note's word count in an editor state, kept from its changes when it has `wordCounter()`. */
export function editorWordCount(state: EditorState): number {
  const count = state.field(counted, false);
  if (count !== undefined) return count;
  const n = wordCount(docText(state.doc));
  asked.set(state.doc, n);
  return n;
}
