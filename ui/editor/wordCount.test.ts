import { describe, expect, it } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import { editorWordCount, wordCount, wordCounter } from './wordCount';

describe('word count kept from changes', () => {
  it('matches a full count after every kind of edit, several ranges at once included', () => {
    let seed = 3;
    const rnd = (n: number) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
    const pieces = ['word', ' ', '\n', "don't", 'ß-x', '  ', '\n\n', '٣٤', '—', 'a'];
    let state = EditorState.create({
      doc: 'One two\nthree four five\n\nsix',
      extensions: [wordCounter(), EditorState.allowMultipleSelections.of(true)],
    });
    for (let i = 0; i < 400; i++) {
      const len = state.doc.length;
      const ranges = Array.from({ length: 1 + rnd(3) }, () => {
        const from = rnd(len + 1);
        return { from, to: Math.min(len, from + rnd(6)), insert: rnd(3) === 0 ? '' : pieces[rnd(pieces.length)] };
      });
      // Non-overlapping, in order, as one transaction (a multi-caret edit).
      ranges.sort((a, b) => a.from - b.from);
      const changes = ranges.filter((r, k) => k === 0 || r.from > ranges[k - 1].to);
      state = state.update({ changes, selection: EditorSelection.cursor(0) }).state;
      expect(editorWordCount(state)).toBe(wordCount(state.doc.toString()));
    }
    expect(state.doc.length).toBeGreaterThan(0);
  });

  it('counts a long text a few lines at a time as it counts each line', () => {
    const lines = Array.from({ length: 3000 }, (_, i) =>
      i % 7 === 0 ? '' : `line ${i} well-known ${'x'.repeat(i % 50)} naïve`,
    );
    const text = lines.join('\n');
    expect(text.length).toBeGreaterThan(50_000);
    expect(wordCount(text)).toBe(lines.reduce((n, l) => n + wordCount(l), 0));
  });

  it('counts a long note when first asked, then goes on from its changes', () => {
    let state = EditorState.create({ doc: 'word word\n'.repeat(25_000), extensions: wordCounter() });
    state = state.update({ changes: { from: 0, insert: 'lost? ' } }).state;
    expect(editorWordCount(state)).toBe(50_001);
    state = state.update({ changes: { from: 0, insert: 'more words ' } }).state;
    expect(editorWordCount(state)).toBe(50_003);
    expect(editorWordCount(state.update({ changes: { from: 0, to: 11 } }).state)).toBe(50_001);
  });
});
