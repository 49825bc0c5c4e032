import { memo } from 'react';
import { useNotesStore, useNotesStoreApi } from '../storage/react';
import type { ReadingProgress } from '../storage/listingChange';
import type { NotesSnapshot } from '../storage/types';
import { LibraryPanel } from './LibraryPanel';

const visible = (s: NotesSnapshot) => s.files;
const trashed = (s: NotesSnapshot) => s.trashedFiles;
const folders = (s: NotesSnapshot) => s.folders;
const activeId = (s: NotesSnapshot) => s.activeFile?.id ?? null;

export interface LibraryViewProps {
  variant: 'panel' | 'home';
  /** After a note is opened or made from the library. */
  onDone?: () => void;
  onClose?: () => void;
  /** While the notes folder is still being read in: how far it has come. */
  reading?: ReadingProgress | null;
}

/** The library of the store's notes, as the home view or as the panel over a note. */
export const LibraryView = memo(function LibraryView({ variant, onDone, onClose, reading }: LibraryViewProps) {
  const store = useNotesStoreApi();
  const files = useNotesStore(visible);
  const folderList = useNotesStore(folders);
  const trash = useNotesStore(trashed);
  const active = useNotesStore(activeId);
  return (
    <LibraryPanel
      variant={variant}
      files={files}
      folders={folderList}
      trashed={trash}
      activeId={active}
      onOpen={(id) => {
        store.openFile(id);
        onDone?.();
      }}
      onNew={(folder) => {
        store.newFile(folder ? { folder } : {});
        onDone?.();
      }}
      onDelete={store.deleteFile}
      onRestore={store.restoreFile}
      onDeleteForever={store.deleteForever}
      onEmptyTrash={store.emptyTrash}
      onMove={store.setFolder}
      onTogglePin={store.togglePin}
      onCreateFolder={store.createFolder}
      onRenameFolder={store.renameFolder}
      onDeleteFolder={store.deleteFolder}
      onClose={onClose}
      reading={reading}
    />
  );
});
