import { memo, type RefObject } from 'react';
import type { EditorView } from '@codemirror/view';
import { streamCompletion } from '../ai/stream';
import { MarkdownEditor } from '../editor/MarkdownEditor';
import { NOTE_PLACEHOLDER } from '../editor/noteDisplay';
import { MarkdownPreview } from '../editor/preview/MarkdownPreview';
import { openShareLink } from '../exchange/notesOps';
import { useNotesStore, useNotesStoreApi } from '../storage/react';
import type { AiSettings, NotesSnapshot } from '../storage/types';
import { EmptyNoteHint } from './EmptyNoteHint';
import { NoteBoundary } from './NoteBoundary';
import { collectTags } from './text';

const activeNote = (s: NotesSnapshot) => s.activeFile;

export interface NoteAreaProps {
  previewOn: boolean;
  focusModeOn: boolean;
  typewriterOn: boolean;
  spellcheckOn: boolean;
  aiConfig: AiSettings;
  /** Whether the next editor takes the focus; cleared when the note went away under the user. */
  focusNext: RefObject<boolean>;
  onEditor: (view: EditorView | null) => void;
  onOpenAiSettings: () => void;
  onOpenWikiLink: (name: string) => void;
  onOpenTag: (tag: string) => void;
  onHelp: () => void;
}

/**
 * The open note, edited or read. The one part of the view that follows every key, so the
 * rest of the view renders only when what it shows changes.
 */
export const NoteArea = memo(function NoteArea(p: NoteAreaProps) {
  const store = useNotesStoreApi();
  const note = useNotesStore(activeNote);
  if (!note) return null;
  return (
    <NoteBoundary key={`${note.id}:${p.previewOn}`} text={note.content}>
      {p.previewOn ? (
        <MarkdownPreview
          content={note.content}
          dir={note.dir}
          noteId={note.id}
          emptyLabel="Nothing to preview yet."
          onShareLink={(hash) => void openShareLink(store, hash)}
        />
      ) : (
        <>
          <MarkdownEditor
            key={note.id}
            noteId={note.id}
            value={note.content}
            dir={note.dir}
            label={note.name}
            placeholder={NOTE_PLACEHOLDER}
            focusModeOn={p.focusModeOn}
            typewriterOn={p.typewriterOn}
            spellcheckOn={p.spellcheckOn}
            aiConfig={p.aiConfig}
            onChange={(text) => store.updateContent(note.id, text)}
            autoFocus={p.focusNext.current}
            holdDraft={store.holdDraft}
            onReady={(view) => {
              p.onEditor(view);
              if (view) p.focusNext.current = true;
            }}
            onOpenAISettings={p.onOpenAiSettings}
            streamCompletion={streamCompletion}
            getNoteNames={() =>
              store
                .getSnapshot()
                .files.map((f) => f.name)
                .filter(Boolean)
            }
            getTags={() => collectTags(store.getSnapshot().files.map((f) => f.content))}
            onOpenWikiLink={p.onOpenWikiLink}
            onOpenTag={p.onOpenTag}
          />
          {note.content === '' && <EmptyNoteHint onHelp={p.onHelp} />}
        </>
      )}
    </NoteBoundary>
  );
});
