import { describe, expect, it } from 'vitest';
import { EditorState } from '@codemirror/state';
import { foldAll, foldedRanges, foldable } from '@codemirror/language';
import { EditorView } from '@codemirror/view';
import { headingFolding, headingSection } from './folding';

const doc = ['# A', 'a text', '## B', 'b text', '### C', 'c', '## D', '# E', '```', '# in code', '```'].join('\n');

function sectionText(state: EditorState, lineNo: number): string | null {
  const s = headingSection(state, state.doc.line(lineNo).from);
  return s && state.sliceDoc(s.from, s.to);
}

describe('heading sections', () => {
  const state = EditorState.create({ doc });
  it.each([
    [1, '\na text\n## B\nb text\n### C\nc\n## D'],
    [3, '\nb text\n### C\nc'],
    [5, '\nc'],
    [7, null], // nothing under it before "# E"
    [8, '\n```'], // a "# " line in a code block still counts as a heading
    [10, '\n```'],
    [2, null],
  ])('line %i', (line, text) => {
    expect(sectionText(state, line)).toBe(text);
  });

  it('needs a space or tab after the hashes and at most six', () => {
    const s = EditorState.create({ doc: '#tag\nx\n####### seven\nx\n#\tTab\nx' });
    expect(sectionText(s, 1)).toBeNull();
    expect(sectionText(s, 3)).toBeNull();
    expect(sectionText(s, 5)).toBe('\nx');
  });

  it('are the fold ranges, and fold-all folds only outermost sections', () => {
    const view = new EditorView({ state: EditorState.create({ doc, extensions: headingFolding() }) });
    expect(foldable(view.state, 0, 3)).toEqual(headingSection(view.state, 0));
    foldAll(view);
    const folded: [number, number][] = [];
    foldedRanges(view.state).between(0, view.state.doc.length, (a, b) => void folded.push([a, b]));
    const lineOf = (pos: number) => view.state.doc.lineAt(pos).number;
    expect(folded.map(([a]) => lineOf(a))).toEqual([1, 8, 10]);
    view.destroy();
  });
});
