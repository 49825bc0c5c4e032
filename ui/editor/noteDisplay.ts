// How a note looks in its editor: the extensions the first frame needs. The editor shown
// before the app has loaded has these only; the app's editor adds the editing ones.
import { Compartment, EditorState, type Extension } from '@codemirror/state';
import { drawSelection, dropCursor, EditorView, placeholder as placeholderExt } from '@codemirror/view';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import type { TextDir } from '../storage/types';
import { textDirection } from './direction';
import { codeHighlight, editorTheme } from './theme';
import { livePreview } from './livePreview';
import { codeLanguage } from './codeLanguages';
import { focusMode } from './focusMode';
import { typewriterMode } from './typewriter';
import { headingFolding } from './folding';
import { guardedLanguage } from './guardedLanguage';
import { spelling } from './spelling';
import './editor.css';

/** What the display extensions read when they are built. */
export interface NoteDisplaySetup {
  dir: TextDir;
  /** The note's name, the editor's accessible name. */
  label?: string;
  placeholder?: string;
  focusModeOn?: boolean;
  typewriterOn?: boolean;
  /** Hears how each parse of the note ended; after a failed one the note shows as plain text. */
  onParsed?: (ok: boolean) => void;
  /** Spell checking of the prose (off in code); off when absent. */
  spellcheckOn?: boolean;
}

/** The settings that change while a note is open, each in a compartment of its own. */
export interface NoteEditorSlots {
  dir: Compartment;
  label: Compartment;
  focus: Compartment;
  typewriter: Compartment;
  spelling: Compartment;
}

export const newEditorSlots = (): NoteEditorSlots => ({
  dir: new Compartment(),
  label: new Compartment(),
  focus: new Compartment(),
  typewriter: new Compartment(),
  spelling: new Compartment(),
});

/** The editor's accessible name: the note's name, "Untitled" for a note without one. */
export const editorLabel = (name: string | undefined): Extension =>
  EditorView.contentAttributes.of({ 'aria-label': name || 'Untitled' });

export function noteDisplayExtensions(setup: NoteDisplaySetup, slots: NoteEditorSlots): Extension[] {
  return [
    EditorView.lineWrapping,
    guardedLanguage(markdown({ base: markdownLanguage, codeLanguages: codeLanguage }), (ok) => setup.onParsed?.(ok)),
    codeHighlight(),
    editorTheme(),
    // Several carets (Mod-d, Mod-Alt-arrows, select all matches) need a drawn selection.
    EditorState.allowMultipleSelections.of(true),
    drawSelection(),
    dropCursor(),
    livePreview(),
    placeholderExt(setup.placeholder ?? ''),
    slots.dir.of(textDirection(setup.dir)),
    slots.label.of(editorLabel(setup.label)),
    slots.focus.of(setup.focusModeOn ? focusMode() : []),
    slots.typewriter.of(setup.typewriterOn ? typewriterMode() : []),
    slots.spelling.of(spelling(!!setup.spellcheckOn)),
    headingFolding(),
  ];
}

/** The placeholder of an empty note. */
export const NOTE_PLACEHOLDER = 'Start writing…';
