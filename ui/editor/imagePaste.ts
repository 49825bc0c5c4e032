import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { storeImage } from '../storage/images';
import { isInHost } from '../storage/bridge';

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

/** Reads back the images among the files just dropped from outside. */
export type DroppedImageReader = () => Promise<File[]>;

/**
 * Whether a drop carries files from outside that the page is shown only as addresses: WebKit
 * gives such a drop a uri-list it keeps empty, or one of file: addresses. A dragged web link
 * keeps its address and is left to the editor.
 */
export function isOutsideFileDrop(data: Pick<DataTransfer, 'types' | 'getData'> | null | undefined): boolean {
  if (!data || !Array.from(data.types).includes('text/uri-list')) return false;
  const uris = data
    .getData('text/uri-list')
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l && !l.startsWith('#'));
  return uris.every((u) => u.startsWith('file:'));
}

/** Inside the host: the images of the drop that just happened, which the window remembers. */
export async function hostDroppedImages(): Promise<File[]> {
  const paths = (await (await fetch('/_host/last-drop')).json()) as string[];
  const files: File[] = [];
  for (const path of paths) {
    const res = await fetch(`/_host/dropped-file?path=${encodeURIComponent(path)}`);
    if (!res.ok) continue;
    const blob = await res.blob();
    files.push(new File([blob], path.slice(path.lastIndexOf('/') + 1), { type: blob.type }));
  }
  return files;
}

/**
 * Pasted or dropped image files go to the image store and land as image lines, in order.
 * WebKitGTK hands a paste of bare image data (a screenshot, an image viewer's copy) to the
 * page as an empty clipboard, and a drop of files as their file:// addresses only; the images
 * then come from the system's clipboard and from the host.
 */
export function imagePasteAndDrop(
  save: ImageSaver = storeImage,
  readClipboard: ClipboardImageReader = clipboardImages,
  readDropped: DroppedImageReader | null = isInHost() ? hostDroppedImages : null,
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
    dragover(event) {
      // WebKitGTK lets nothing from another program drop unless a dragover took it, and until
      // the drop its data shows only as a type: take every uri-list (a web link still goes to
      // the editor's own drop, below).
      const data = event.dataTransfer;
      if (!readDropped || !data || !Array.from(data.types).includes('text/uri-list')) return false;
      event.preventDefault();
      data.dropEffect = 'copy';
      return false;
    },
    drop(event, view) {
      const files = imageFiles(event.dataTransfer?.files);
      const outside = !files.length && !!readDropped && isOutsideFileDrop(event.dataTransfer);
      if (!files.length && !outside) return false;
      event.preventDefault();
      const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
      if (pos != null) view.dispatch({ selection: { anchor: pos } });
      if (files.length) void insertImages(view, files, save);
      else
        void readDropped!().then(
          (found) => insertImages(view, found, save),
          () => {},
        );
      return true;
    },
  });
}
