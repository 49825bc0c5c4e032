import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { clipboardImages, imagePasteAndDrop, isOutsideFileDrop } from './imagePaste';

// jsdom measures no layout; CodeMirror asks ranges for rectangles when it draws.
const noRects = () =>
  ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] }) as unknown as DOMRectList;
Range.prototype.getClientRects ??= noRects;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

function editor(readClipboard: () => Promise<File[]>) {
  const saved: Blob[] = [];
  const save = async (b: Blob) => {
    saved.push(b);
    return `kavro:img_${saved.length}`;
  };
  const view = new EditorView({
    state: EditorState.create({ doc: '', extensions: imagePasteAndDrop(save, readClipboard) }),
    parent: document.body,
  });
  views.push(view);
  return { view, saved };
}

function paste(view: EditorView, data: { types: string[]; files?: File[] }) {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', {
    value: { types: data.types, files: data.files ?? [], getData: () => '' },
  });
  view.contentDOM.dispatchEvent(event);
  return event;
}

const png = () => new File([new Uint8Array([137, 80, 78, 71])], 'image.png', { type: 'image/png' });

describe('pasting images', () => {
  it('takes bare image data from the system clipboard when the paste event carries nothing', async () => {
    const read = vi.fn(async () => [png()]);
    const { view, saved } = editor(read);
    const event = paste(view, { types: [] });
    expect(event.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(view.state.doc.toString()).toBe('![image](kavro:img_1)\n'));
    expect(saved).toHaveLength(1);
  });

  it('leaves text pastes alone, and uses the event’s own image files when it has them', async () => {
    const read = vi.fn(async () => [png()]);
    const { view } = editor(read);
    paste(view, { types: ['text/plain'] });
    paste(view, { types: ['Files'], files: [new File(['x'], 'shot.png', { type: 'image/png' })] });
    await vi.waitFor(() => expect(view.state.doc.toString()).toBe('![shot](kavro:img_1)\n'));
    expect(read).not.toHaveBeenCalled();
  });

  it('reads each clipboard item’s image flavour, named like a pasted image', async () => {
    const item = (types: string[]) => ({ types, getType: async (t: string) => new Blob(['x'], { type: t }) });
    const files = await clipboardImages({
      read: async () => [item(['text/plain']), item(['text/html', 'image/jpeg']), item(['image/svg+xml'])],
    } as never);
    expect(files.map((f) => [f.name, f.type])).toEqual([
      ['image.jpeg', 'image/jpeg'],
      ['image.svg', 'image/svg+xml'],
    ]);
  });
});

describe('dropping image files', () => {
  const data = (list: string) => ({
    types: ['text/uri-list', 'text/html'],
    getData: (t: string) => (t === 'text/uri-list' ? list : ''),
  });
  it('tells files dropped from outside from a dragged link or text', () => {
    const cases: Array<[string, boolean]> = [
      ['', true],
      ['file:///home/ana/shot.png\r\nfile:///home/ana/B%20C.JPG\r\n', true],
      ['# comment\nfile:///tmp/a.webp', true],
      ['https://example.com/a.png', false],
      ['file:///a.png\nhttps://example.com/b.png', false],
    ];
    for (const [list, expected] of cases) expect(isOutsideFileDrop(data(list)), list).toBe(expected);
    expect(isOutsideFileDrop({ types: ['text/plain'], getData: () => '' })).toBe(false);
  });

  it('takes a drag carrying a uri-list inside the host, so WebKitGTK lets the files drop', () => {
    const over = (types: string[], readDropped: (() => Promise<File[]>) | null) => {
      const view = new EditorView({
        state: EditorState.create({
          doc: 'text',
          extensions: imagePasteAndDrop(
            async () => 'kavro:x',
            async () => [],
            readDropped,
          ),
        }),
        parent: document.body,
      });
      views.push(view);
      const event = new Event('dragover', { bubbles: true, cancelable: true });
      const dataTransfer = { types, dropEffect: 'none' };
      Object.defineProperty(event, 'dataTransfer', { value: dataTransfer });
      view.contentDOM.dispatchEvent(event);
      return [event.defaultPrevented, dataTransfer.dropEffect];
    };
    const host = async () => [];
    expect(over(['text/uri-list', 'text/html'], host)).toEqual([true, 'copy']);
    expect(over(['text/plain'], host)).toEqual([false, 'none']);
    expect(over(['text/uri-list'], null)).toEqual([false, 'none']);
  });

  it('inserts the images the host reads back, where they were dropped', async () => {
    const saved: Blob[] = [];
    const save = async (b: Blob) => (saved.push(b), `kavro:img_${saved.length}`);
    const readDropped = vi.fn(async () => [new File(['x'], 'shot.png', { type: 'image/png' })]);
    const view = new EditorView({
      state: EditorState.create({ doc: 'text', extensions: imagePasteAndDrop(save, async () => [], readDropped) }),
      parent: document.body,
    });
    views.push(view);
    const event = new Event('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: { files: [], ...data('') } });
    view.contentDOM.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(view.state.doc.toString()).toContain('![shot](kavro:img_1)\n'));
    expect(readDropped).toHaveBeenCalledTimes(1);
  });
});
