import { memo } from 'react';
import { sameItems, useNotesStore, useNotesStoreApi } from '../storage/react';
import type { NotesSnapshot } from '../storage/types';
import { TabBar, type TabNote } from './TabBar';

const openTabs = (s: NotesSnapshot): TabNote[] => s.openFiles.map(({ id, name, pinned }) => ({ id, name, pinned }));
// Typing changes the note but not its tab: the bar renders again only for a name, a pin or a move.
const sameTabs = sameItems<TabNote>('id', 'name', 'pinned');
const activeId = (s: NotesSnapshot) => s.activeFile?.id ?? null;

/** The open tabs, when more than one is open; a spacer otherwise. */
export const Tabs = memo(function Tabs({ renameSignal }: { renameSignal: number }) {
  const store = useNotesStoreApi();
  const files = useNotesStore(openTabs, sameTabs);
  const active = useNotesStore(activeId);
  if (files.length <= 1) return <div className="kavro-spacer" />;
  return (
    <TabBar
      files={files}
      activeId={active}
      onActivate={store.openFile}
      onClose={store.closeFile}
      onRename={store.renameFile}
      onNew={() => store.newFile()}
      onReorder={store.reorderTabs}
      onTogglePin={store.togglePin}
      renameSignal={renameSignal}
      newFileLabel="New file"
      closeLabel="Close tab"
    />
  );
});
