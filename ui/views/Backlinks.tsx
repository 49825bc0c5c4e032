import { memo, useMemo } from 'react';
import { useNotesStore, useNotesStoreApi } from '../storage/react';
import type { NotesSnapshot } from '../storage/types';
import { backlinksTo } from './text';

const noteCount = (s: NotesSnapshot) => s.files.length;

/** "Linked from": the other notes whose text links to the open one. */
export const Backlinks = memo(function Backlinks({ id, name }: { id: string; name: string }) {
  const store = useNotesStoreApi();
  const count = useNotesStore(noteCount);
  // Worked out again when the note, its name or the number of notes changes, not on each key.
  const links = useMemo(
    () => backlinksTo(store.getSnapshot().files, { id, name }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `count` stands for the notes on purpose
    [store, id, name, count],
  );
  if (!links.length) return null;
  return (
    <footer className="kavro-backlinks">
      <span>Linked from</span>
      {links.map((n) => (
        <button key={n.id} type="button" onClick={() => store.openFile(n.id)}>
          {n.name || 'Untitled'}
        </button>
      ))}
    </footer>
  );
});
