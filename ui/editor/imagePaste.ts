import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { storeImage } from '../storage/images';

/** Keeps an image and returns its reference; the image store by default. */
export type ImageSaver = (file: Blob) => Promise<string>;

function imageFiles(list: FileList | null | undefined): File[] {
  return list ? Array.from(list).filter((f) => f.type.startsWith('image/')) : [];
}

/** "image.png" → "image": the file name without its last extension. */
export function altFromFileName(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

/** Stores each image in turn and inserts its Markdown line at the caret; stops at the first failure. */
export async function insertImages(view: EditorView, files: readonly File[], save: ImageSaver = storeImage): Promise<void> {
  for (const file of files) {
    let ref: string;
    try {
      ref = await save(file);
    } catch {
      return;
    }
    const text = `![${altFromFileName(file.name)}](${ref})\n`;
    const at = view.state.selection.main.head;
    view.dispatch({ changes: { from: at, insert: text }, selection: { anchor: at + text.length }, userEvent: 'input.paste' });
  }
}

/** Pasted or dropped image files go to the image store and land as image lines, in order. */
export function imagePasteAndDrop(save: ImageSaver = storeImage): Extension {
  return EditorView.domEventHandlers({
    paste(event, view) {
      const files = imageFiles(event.clipboardData?.files);
      if (!files.length) return false;
      event.preventDefault();
      void insertImages(view, files, save);
      return true;
    },
    drop(event, view) {
      const files = imageFiles(event.dataTransfer?.files);
      if (!files.length) return false;
      event.preventDefault();
      const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
      if (pos != null) view.dispatch({ selection: { anchor: pos } });
      void insertImages(view, files, save);
      return true;
    },
  });
}
