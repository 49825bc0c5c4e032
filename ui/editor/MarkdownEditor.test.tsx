import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/react';
import { undo } from '@codemirror/commands';
import { EditorView } from '@codemirror/view';
import { freshState, makeNote } from '../storage/db';
import { dropEarlyEditor, showEarlyEditor, takeEarlyEditor } from './earlyEditor';
import { MarkdownEditor, PARSE_NOTICE, type MarkdownEditorProps } from './MarkdownEditor';
import { placeCaretWhenOpened } from './openingCaret';

// jsdom measures no layout; CodeMirror asks ranges for rectangles when it looks for coordinates.
const empty = () => ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] }) as unknown as DOMRectList;
Range.prototype.getClientRects ??= empty;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

function mount(over: Partial<MarkdownEditorProps> = {}) {
  const views: (EditorView | null)[] = [];
  const props: MarkdownEditorProps = { value: 'hello world', dir: 'auto', onReady: (v) => views.push(v), ...over };
  const r = render(<MarkdownEditor {...props} />);
  return { ...r, views, props, view: () => views[0]! };
}

describe('MarkdownEditor', () => {
  it('hands out its view after mounting and null before it goes', () => {
    const { views, unmount, container } = mount();
    expect(views).toHaveLength(1);
    expect(container.querySelector('.kavro-cm .cm-content.kavro-editor')).not.toBeNull();
    unmount();
    expect(views).toHaveLength(2);
    expect(views[1]).toBeNull();
  });

  it('replaces the document when the value differs, clamping the selection', () => {
    const m = mount();
    m.view().dispatch({ selection: { anchor: 2, head: 11 } });
    m.rerender(<MarkdownEditor {...m.props} value="hey" />);
    expect(m.view().state.doc.toString()).toBe('hey');
    expect(m.view().state.selection.main).toMatchObject({ anchor: 2, head: 3 });
    const before = m.view().state;
    m.rerender(<MarkdownEditor {...m.props} value="hey" />);
    expect(m.view().state).toBe(before);
  });

  it('switches direction, focus and typewriter in place, keeping the view and its history', () => {
    const m = mount();
    m.view().dispatch({ changes: { from: 0, insert: 'typed ' } });
    m.rerender(<MarkdownEditor {...m.props} dir="rtl" focusModeOn typewriterOn />);
    expect(m.views).toHaveLength(1);
    expect(m.view().contentDOM.getAttribute('dir')).toBe('rtl');
    expect(m.view().contentDOM.querySelector('.cm-line[dir]')).toBeNull();
    m.rerender(<MarkdownEditor {...m.props} dir="auto" />);
    expect(m.view().contentDOM.hasAttribute('dir')).toBe(false);
    expect(m.view().contentDOM.querySelector('.cm-line')?.getAttribute('dir')).toBe('auto');
    expect(undo(m.view())).toBe(true);
    expect(m.view().state.doc.toString()).toBe('hello world');
  });

  it('calls the newest onChange with the whole text', () => {
    const seen: string[] = [];
    const m = mount({ onChange: () => seen.push('old') });
    m.rerender(<MarkdownEditor {...m.props} onChange={(t) => seen.push(t)} />);
    m.view().dispatch({ changes: { from: 11, insert: '!' } });
    expect(seen).toEqual(['hello world!']);
  });

  it('starts with the caret a new note asked for, once', () => {
    placeCaretWhenOpened('t1', 11);
    const first = mount({ noteId: 't1', value: '# Title\n\nbody' });
    expect(first.view().state.selection.main.head).toBe(11);
    first.unmount();
    expect(mount({ noteId: 't1', value: '# Title\n\nbody' }).view().state.selection.main.head).toBe(0);
  });

  it('dims the lines outside a selection in focus mode', () => {
    const m = mount({ value: 'a\nb\nc\nd\ne', focusModeOn: true });
    m.view().dispatch({ selection: { anchor: 2, head: 7 } });
    const lines = [...m.view().contentDOM.querySelectorAll('.cm-line')];
    expect(lines.map((l) => l.classList.contains('kavro-dim'))).toEqual([true, false, false, false, true]);
  });
});

describe('a note the Markdown parser cannot take', () => {
  // 20,000 stars on each side once overflowed the parser's stack and blanked the app for good.
  const stars = '*'.repeat(20_000) + 'x' + '*'.repeat(20_000);

  it('opens as plain text with a notice and stays editable', () => {
    const m = mount({ value: stars });
    expect(m.container.querySelector('.kavro-parse-notice')?.textContent).toBe(PARSE_NOTICE);
    m.view().dispatch({ changes: { from: 0, insert: 'typed ' } });
    expect(m.view().state.doc.toString()).toBe('typed ' + stars);
    expect(m.container.querySelector('.cm-content')?.textContent?.length).toBeGreaterThan(0);
  }, 30_000);

  it('is shown early too without taking the page down', () => {
    const state = freshState();
    const note = makeNote({ content: stars, name: 'deep' });
    expect(showEarlyEditor({ ...state, files: [note], activeId: note.id, openIds: [note.id] })).toBe(true);
    dropEarlyEditor(() => {});
  }, 30_000);

  it('takes 3,000 nested quotes', () => {
    const m = mount({ value: '>'.repeat(3000) + ' deep' });
    expect(m.view().state.doc.length).toBe(3005);
  });
});

describe('the editor shown before the app has loaded', () => {
  const saved = (content: string) => {
    const note = makeNote({ id: 'n1', content });
    return { ...freshState(), files: [note], openIds: [note.id], activeId: note.id };
  };
  const earlyView = () => document.querySelector('.kavro-early .cm-editor');

  it.each([
    ['typed into: the note editor reports the typed text once and keeps it', true, 'old text', 'typed old text', ['typed old text']],
    ['not typed into, the store newer: the store text replaces it', false, 'newer text', 'newer text', []],
  ])('%s', (_name, typed, value, doc, changes) => {
    expect(showEarlyEditor(saved('old text'))).toBe(true);
    const early = earlyView() as HTMLElement;
    if (typed) EditorView.findFromDOM(early)!.dispatch({ changes: { from: 0, insert: 'typed ' } });
    const changed: string[] = [];
    let view: EditorView | null = null;
    render(<MarkdownEditor noteId="n1" value={value} dir="auto" onChange={(t) => changed.push(t)} onReady={(v) => (view ??= v)} />);
    expect(document.querySelector('.kavro-early')).toBeNull();
    expect(view!.dom).toBe(early);
    expect(view!.state.doc.toString()).toBe(doc);
    expect(changed).toEqual(changes);
  });

  it('is dropped when the app opens another note, its typing handed on; an untouched one hands nothing', () => {
    // An empty note (a first start's) is left to the app, which may open the welcome instead.
    expect(showEarlyEditor(saved(''))).toBe(false);
    for (const typed of [true, false]) {
      showEarlyEditor(saved('old text'));
      if (typed) EditorView.findFromDOM(earlyView() as HTMLElement)!.dispatch({ changes: { from: 0, insert: 'typed ' } });
      expect(takeEarlyEditor('another', document.createElement('div'))).toBeNull();
      const kept: [string, string][] = [];
      dropEarlyEditor((id, text) => kept.push([id, text]));
      expect(document.querySelector('.kavro-early')).toBeNull();
      expect(kept).toEqual(typed ? [['n1', 'typed old text']] : []);
    }
  });
});
