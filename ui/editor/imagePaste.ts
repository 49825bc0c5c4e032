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
export async function insertImages(
  view: EditorView,
  files: readonly File[],
  save: ImageSaver = storeImage,
): Promise<void> {
  for (const file of files) {
    let ref: string;
    try {
      ref = await save(file);
    } catch {
      return;
    }
    const text = `![${altFromFileName(file.name)}](${ref})\n`;
    const at = view.state.selection.main.head;
    view.dispatch({
      changes: { from: at, insert: text },
      selection: { anchor: at + text.length },
      userEvent: 'input.paste',
    });
  }
}

/** Reads the clipboard's images; the system's clipboard as a whole, not the paste event's copy. */
export type ClipboardImageReader = () => Promise<File[]>;

/** The image flavours of the clipboard, each as a file named like a browser names a pasted image. */
export async function clipboardImages(
  clipboard: Pick<Clipboard, 'read'> | undefined = globalThis.navigator?.clipboard,
): Promise<File[]> {
  if (!clipboard?.read) return [];
  const files: File[] = [];
  for (const item of await clipboard.read()) {
    const type = item.types.find((t) => t.startsWith('image/'));
    if (!type) continue;
    const blob = await item.getType(type);
    files.push(new File([blob], `image.${type.slice('image/'.length).replace(/\+.*$/, '')}`, { type }));
  }
  return files;
}

/**
 * Pasted or dropped image files go to the image store and land as image lines, in order.
 * WebKitGTK hands a paste of bare image data (a screenshot, an image viewer's copy) to the
 * page as an empty clipboard; the images are then read from the system's clipboard.
 */
export function imagePasteAndDrop(
  save: ImageSaver = storeImage,
  readClipboard: ClipboardImageReader = clipboardImages,
): Extension {
  return EditorView.domEventHandlers({
    paste(event, view) {
      const data = event.clipboardData;
      const files = imageFiles(data?.files);
      if (!files.length) {
        if (!data || data.types.length > 0) return false;
        event.preventDefault();
        void readClipboard().then(
          (found) => insertImages(view, found, save),
          () => {},
        );
        return true;
      }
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
