// The open note's editor, shown before the rest of the app has loaded: the saved note is
// readable and editable at once (plain typing; commands and completion come with the app),
// and the app's editor takes this very view over, with whatever was typed into it meanwhile.
import { EditorView } from '@codemirror/view';
import { EditorState } from '@codemirror/state';
import type { SavedState } from '../storage/types';
import { newEditorSlots, noteDisplayExtensions, NOTE_PLACEHOLDER } from './noteDisplay';

interface Early {
  id: string;
  view: EditorView;
  shell: HTMLElement;
  text: string;
}

let early: Early | null = null;

// Shortcuts pressed before the app is there wait for it: the app's commands, and Tab (which
// would leave the editor otherwise). Copying, pasting and selecting stay with the browser.
const NATIVE_WITH_MOD = new Set(['a', 'c', 'v', 'x']);
const heldKeys: KeyboardEvent[] = [];

function holdKey(event: KeyboardEvent): void {
  const withMod = event.ctrlKey || event.metaKey;
  if (withMod ? NATIVE_WITH_MOD.has(event.key.toLowerCase()) || ['Control', 'Meta'].includes(event.key) : event.key !== 'Tab') return;
  event.preventDefault();
  event.stopPropagation();
  heldKeys.push(event);
}

/**
 * Hands the held keys to whatever has focus once the app's own handlers are in place (its
 * window listeners come after the editor's takeover); keys keep being held until then.
 */
function replayHeldKeys(): void {
  requestAnimationFrame(() =>
    setTimeout(() => {
      window.removeEventListener('keydown', holdKey, true);
      for (const k of heldKeys.splice(0)) {
        const target = document.activeElement ?? document.body;
        target.dispatchEvent(new KeyboardEvent('keydown', k));
      }
    }, 0),
  );
}

/**
 * Shows the saved active note in an editor laid out where the app's own will be: the same
 * root, header bar and main area, over the page until the app takes it. Nothing when there is
 * no text to show: on a first start the app may open another note (the welcome) at once.
 */
export function showEarlyEditor(saved: SavedState, doc: Document = document): boolean {
  const note = saved.files.find((f) => f.id === saved.activeId && !f.trashed);
  if (!note || note.content === '' || early) return false;
  const shell = doc.createElement('div');
  shell.className = 'kavro-early';
  shell.innerHTML = '<header class="kavro-header"></header><main class="kavro-main"><div class="kavro-cm"></div></main>';
  doc.body.append(shell);
  const view = new EditorView({
    state: EditorState.create({
      doc: note.content,
      extensions: noteDisplayExtensions({ dir: note.dir, placeholder: NOTE_PLACEHOLDER }, newEditorSlots()),
    }),
    parent: shell.querySelector('.kavro-cm')!,
  });
  view.focus();
  early = { id: note.id, view, shell, text: note.content };
  window.addEventListener('keydown', holdKey, true);
  return true;
}

/**
 * The early view when it shows note `id`, moved into `parent`, and whether it was typed into;
 * null otherwise.
 */
export function takeEarlyEditor(id: string, parent: HTMLElement): { view: EditorView; edited: boolean } | null {
  if (!early || early.id !== id) return null;
  const { view, shell, text } = early;
  early = null;
  parent.append(view.dom);
  shell.remove();
  replayHeldKeys();
  return { view, edited: view.state.doc.toString() !== text };
}

/**
 * Removes an early view the app did not take (it opened another note, or none). Text typed
 * into it is handed to `keep` first.
 */
export function dropEarlyEditor(keep: (id: string, text: string) => void): void {
  if (!early) return;
  const { id, view, shell, text } = early;
  early = null;
  const now = view.state.doc.toString();
  view.destroy();
  shell.remove();
  replayHeldKeys();
  if (now !== text) keep(id, now);
}
