import { memo, useMemo } from 'react';
import { useNotesStore, useNotesStoreApi } from '../storage/react';
import type { NoteRecord, NotesSnapshot } from '../storage/types';
import type { ActionContext, ActionState } from './actions';
import { CommandPalette } from './CommandPalette';
import { buildCommands, goToLine } from './commands';
import { makeSearchProvider, type SearchableNote } from './palette';

const NO_NOTES: NoteRecord[] = [];
const visible = (s: NotesSnapshot) => s.files;
const none = () => NO_NOTES;
const activeIdOf = (s: NotesSnapshot) => s.activeFile?.id ?? null;

export interface AppPaletteProps {
  open: boolean;
  query: string;
  placeholder: string;
  actions: ActionContext;
  state: ActionState;
  recent: readonly string[];
  onRun: (id: string) => void;
  onClose: () => void;
}

/** The command palette over the registry's actions and the store's notes. */
export const AppPalette = memo(function AppPalette({
  open,
  query,
  placeholder,
  actions,
  state,
  recent,
  onRun,
  onClose,
}: AppPaletteProps) {
  const store = useNotesStoreApi();
  // Closed, it follows no note: with many notes the list is not free to make on every keystroke.
  const files = useNotesStore(open ? visible : none);
  const activeId = useNotesStore(activeIdOf);
  const commands = useMemo(
    () => (open ? buildCommands(actions, state, files, activeId) : []),
    [open, actions, state, files, activeId],
  );
  const searchNotes = useMemo<SearchableNote[]>(
    () => files.map((f) => ({ id: f.id, name: f.name, content: f.content, lower: f.content.toLowerCase() })),
    [files],
  );
  const searchProvider = useMemo(
    () =>
      makeSearchProvider({
        activeText: () => store.getSnapshot().activeFile?.content ?? null,
        notes: () => searchNotes,
        jump: (line) => {
          const view = actions.editor();
          if (view) goToLine(view, line);
        },
        open: (id) => store.openFile(id),
      }),
    [store, actions, searchNotes],
  );
  return (
    <CommandPalette
      open={open}
      commands={commands}
      searchProvider={searchProvider}
      recent={recent}
      onRun={onRun}
      initialQuery={query}
      placeholder={placeholder}
      onClose={onClose}
    />
  );
});
