import fc from 'fast-check';
import { EditorState } from '@codemirror/state';
import { describe, expect, it, vi } from 'vitest';
import { textChanges } from './textChanges';

const runs = Number(process.env.KAVRO_PROPERTY_RUNS ?? 300);
// A run takes well under a millisecond: the limit grows with the count, so a hang still fails soon.
vi.setConfig({ testTimeout: Math.max(30_000, runs * 20) });

/** Applies an outside change to a document with the caret at "|"; returns it with the caret. */
function through(marked: string, after: string): string {
  const at = marked.indexOf('|');
  const before = marked.replace('|', '');
  const state = EditorState.create({ doc: before, selection: { anchor: at } });
  const next = state.update({ changes: textChanges(before, after) }).state;
  const head = next.selection.main.head;
  return next.doc.toString().slice(0, head) + '|' + next.doc.toString().slice(head);
}

describe('an outside change moves the caret with the words around it', () => {
  it.each([
    [
      'a line added at the top',
      'Line one |of the note',
      'Added first\nLine one of the note',
      'Added first\nLine one |of the note',
    ],
    ['a line added below', 'Line one |of the note', 'Line one of the note\nmore', 'Line one |of the note\nmore'],
    ['words changed before the caret', 'The cat sat |here', 'The big dog sat here', 'The big dog sat |here'],
    ['lines changed above and below', 'a\nkeep |me\nb', 'A!\nkeep me\nB!', 'A!\nkeep |me\nB!'],
  ])('%s', (_case, marked, after, expected) => {
    expect(through(marked, after)).toBe(expected);
  });

  it('always gives the new text', () => {
    fc.assert(
      fc.property(fc.string({ maxLength: 60 }), fc.string({ maxLength: 60 }), (a, b) => {
        const state = EditorState.create({ doc: a });
        expect(state.update({ changes: textChanges(a, b) }).state.doc.toString()).toBe(b);
      }),
      { numRuns: runs },
    );
  });
});
