import { describe, expect, it, vi } from 'vitest';
import { render } from '@testing-library/react';
import { undo } from '@codemirror/commands';
import { EditorView } from '@codemirror/view';
import { freshState, makeNote } from '../storage/db';
import { dropEarlyEditor, showEarlyEditor, takeEarlyEditor } from './earlyEditor';
import {
  DRAFT_CHARS,
  DRAFT_MAX_WAIT_MS,
  DRAFT_PAUSE_MS,
  MarkdownEditor,
  PARSE_NOTICE,
  type MarkdownEditorProps,
} from './MarkdownEditor';
import { placeCaretWhenOpened } from './openingCaret';
import { createNotesStore } from '../storage/store';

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

  it('takes 3,000 nested quotes', () => {
    const m = mount({ value: '>'.repeat(3000) + ' deep' });
    expect(m.view().state.doc.length).toBe(3005);
  });
});

describe('typing in a long note', () => {
  // Short lines: the editor draws only those in view.
  const long = 'x'
    .repeat(99)
    .concat('\n')
    .repeat(Math.ceil(DRAFT_CHARS / 100) + 1);
  const type = (view: EditorView, text: string) =>
    view.dispatch({ changes: { from: view.state.doc.length, insert: text } });

  it('reaches onChange after a pause or the longest wait, and at once when asked, on blur or at unmount', () => {
    vi.useFakeTimers();
    try {
      const seen: string[] = [];
      const holds: Array<() => void> = [];
      const released: number[] = [];
      const holdDraft = (send: () => void) => {
        holds.push(send);
        const n = holds.length;
        return () => released.push(n);
      };
      const m = mount({ value: long, onChange: (t) => seen.push(t.slice(long.length)), holdDraft });
      // Pause: each key restarts it.
      type(m.view(), 'a');
      vi.advanceTimersByTime(DRAFT_PAUSE_MS - 1);
      type(m.view(), 'b');
      vi.advanceTimersByTime(DRAFT_PAUSE_MS - 1);
      expect(seen).toEqual([]);
      vi.advanceTimersByTime(1);
      expect(seen).toEqual(['ab']);
      expect([holds.length, released]).toEqual([1, [1]]);
      // Longest wait: steady typing is sent all the same.
      for (let t = 0; t < DRAFT_MAX_WAIT_MS; t += DRAFT_PAUSE_MS / 2) {
        type(m.view(), 'c');
        vi.advanceTimersByTime(DRAFT_PAUSE_MS / 2);
      }
      expect(seen.length).toBe(2);
      // Asked by its holder (the store before it reads), then at unmount.
      type(m.view(), 'd');
      holds.at(-1)!();
      expect(seen.at(-1)).toMatch(/d$/);
      type(m.view(), 'e');
      m.unmount();
      expect(seen.at(-1)).toMatch(/de$/);
      vi.advanceTimersByTime(DRAFT_MAX_WAIT_MS);
      expect(released.length).toBe(holds.length);
    } finally {
      vi.useRealTimers();
    }
    // A long note in jsdom: slow on a busy machine.
  }, 30_000);

  it('lands in the store when the store asks, and before the store takes a text from elsewhere', async () => {
    const store = createNotesStore({
      channel: null,
      listenPage: false,
      saved: Promise.resolve({
        ...freshState(),
        files: [makeNote({ id: 'n1', content: long })],
        openIds: ['n1'],
        activeId: 'n1',
      }),
    });
    await store.start();
    const m = mount({ value: long, onChange: (t) => store.updateContent('n1', t), holdDraft: store.holdDraft });
    type(m.view(), ' typed');
    const held = () => store.getSnapshot().files[0].content.endsWith(' typed');
    expect(held()).toBe(false);
    store.flushDrafts();
    expect(held()).toBe(true);
    type(m.view(), ' more');
    // Another writer (the folder sync, say): the typing lands first, then the other text wins.
    const texts: string[] = [];
    store.subscribe(() => texts.push(store.getSnapshot().files[0].content.slice(-10)));
    store.updateContent('n1', 'from disk');
    expect(texts).toEqual([' typed more', 'from disk'].map((t) => t.slice(-10)));
    m.unmount();
    store.dispose();
  });
});

describe('the editor shown before the app has loaded', () => {
  const saved = (content: string) => {
    const note = makeNote({ id: 'n1', content });
    return { ...freshState(), files: [note], openIds: [note.id], activeId: note.id };
  };
  const earlyView = () => document.querySelector('.kavro-early .cm-editor');

  it.each([
    [
      'typed into: the note editor reports the typed text once and keeps it',
      true,
      'old text',
      'typed old text',
      ['typed old text'],
    ],
    ['not typed into, the store newer: the store text replaces it', false, 'newer text', 'newer text', []],
  ])('%s', (_name, typed, value, doc, changes) => {
    expect(showEarlyEditor(saved('old text'))).toBe(true);
    const early = earlyView() as HTMLElement;
    if (typed) EditorView.findFromDOM(early)!.dispatch({ changes: { from: 0, insert: 'typed ' } });
    const changed: string[] = [];
    let view: EditorView | null = null;
    render(
      <MarkdownEditor
        noteId="n1"
        value={value}
        dir="auto"
        onChange={(t) => changed.push(t)}
        onReady={(v) => (view ??= v)}
      />,
    );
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
      if (typed)
        EditorView.findFromDOM(earlyView() as HTMLElement)!.dispatch({ changes: { from: 0, insert: 'typed ' } });
      expect(takeEarlyEditor('another', document.createElement('div'), '', [])).toBeNull();
      const kept: [string, string][] = [];
      dropEarlyEditor((id, text) => kept.push([id, text]));
      expect(document.querySelector('.kavro-early')).toBeNull();
      expect(kept).toEqual(typed ? [['n1', 'typed old text']] : []);
    }
  });
});
