// The note editor's whole set of extensions: how the note looks, and editing, completion,
// commands and the AI selection bar.
import { Prec, type Extension } from '@codemirror/state';
import { EditorView, keymap, type ViewUpdate } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { markdownKeymap } from '@codemirror/lang-markdown';
import { autocompletion, type CompletionSource } from '@codemirror/autocomplete';
import { searchKeymap } from '@codemirror/search';
import { modClickLinks, type LinkHandlers } from './modClick';
import { slashSource } from './slashCommands';
import { noteLinkSource, tagSource } from './noteCompletions';
import { imagePasteAndDrop } from './imagePaste';
import { htmlPaste } from './htmlPaste';
import { selectionAssistant } from './assistant';
import { enterKeys } from './enterKeys';
import { noteDisplayExtensions, type NoteDisplaySetup, type NoteEditorSlots } from './noteDisplay';
import { wordCounter } from './wordCount';
import { editorBindings, windowAction } from '../views/actions';
import { isInHost } from '../storage/bridge';

/** What the extensions read when they are built, and the hooks they call later. */
export interface NoteEditorSetup extends NoteDisplaySetup {
  /** The current link handlers, read at each Mod-click. */
  links?: () => LinkHandlers;
  getNoteNames?: () => string[];
  getTags?: () => string[];
  /** Every update of the view. */
  onUpdate?: (update: ViewUpdate) => void;
}

export function noteEditorExtensions(setup: NoteEditorSetup, slots: NoteEditorSlots): Extension[] {
  const sources: CompletionSource[] = [slashSource];
  if (setup.getNoteNames) sources.push(noteLinkSource(setup.getNoteNames));
  if (setup.getTags) sources.push(tagSource(setup.getTags));
  const onUpdate = setup.onUpdate;
  return [
    // A key the app takes is the app's alone: no editor binding runs beside it.
    Prec.highest(keymap.of([{ any: (_view, event) => windowAction(event, isInHost()) !== null }])),
    history(),
    ...noteDisplayExtensions(setup, slots),
    modClickLinks(setup.links ?? (() => ({}))),
    autocompletion({ override: sources, icons: false }),
    enterKeys(),
    imagePasteAndDrop(),
    htmlPaste(),
    keymap.of([
      ...editorBindings(),
      ...markdownKeymap,
      indentWithTab,
      ...defaultKeymap,
      ...historyKeymap,
      ...searchKeymap,
    ]),
    selectionAssistant(),
    wordCounter(),
    onUpdate ? EditorView.updateListener.of(onUpdate) : [],
  ];
}
