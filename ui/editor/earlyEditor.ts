// The open note's editor, shown before the rest of the app has loaded: the saved note is
// readable and editable at once (plain typing; commands and completion come with the app),
// and the app's editor takes this very view over, with whatever was typed into it meanwhile.
import { EditorView } from '@codemirror/view';
import { EditorState, StateEffect, type Extension } from '@codemirror/state';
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
// Once a shortcut waits, every key after it waits too: it belongs to what the shortcut opens.
const NATIVE_WITH_MOD = new Set(['a', 'c', 'v', 'x']);
const heldKeys: KeyboardEvent[] = [];

function holdKey(event: KeyboardEvent): void {
  if (!event.isTrusted) return; // a held key being handed on
  const withMod = event.ctrlKey || event.metaKey;
  const waits =
    heldKeys.length > 0 ||
    (withMod
      ? !NATIVE_WITH_MOD.has(event.key.toLowerCase()) && !['Control', 'Meta'].includes(event.key)
      : event.key === 'Tab');
  if (!waits) return;
  event.preventDefault();
  event.stopPropagation();
  heldKeys.push(event);
}

const isTextKey = (k: KeyboardEvent) => [...k.key].length === 1 && !k.ctrlKey && !k.metaKey && !k.altKey;

/** Types what a held key would have typed into `target`: a field, or an editor. */
function typeHeldKey(target: Element, k: KeyboardEvent): boolean {
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) {
    const start = target.selectionStart ?? target.value.length;
    const end = target.selectionEnd ?? start;
    if (k.key === 'Backspace') {
      if (start === end && start === 0) return true;
      target.setRangeText('', start === end ? start - 1 : start, end, 'end');
    } else if (isTextKey(k)) target.setRangeText(k.key, start, end, 'end');
    else return false;
    target.dispatchEvent(
      new InputEvent('input', {
        bubbles: true,
        inputType: k.key === 'Backspace' ? 'deleteContentBackward' : 'insertText',
        data: k.key,
      }),
    );
    return true;
  }
  const editor = target.closest('.cm-editor');
  const view = editor instanceof HTMLElement ? EditorView.findFromDOM(editor) : null;
  if (!view || !isTextKey(k)) return false;
  view.dispatch(view.state.replaceSelection(k.key), { userEvent: 'input.type', scrollIntoView: true });
  return true;
}

/**
 * Hands the held keys, one at a time, to whatever has focus once the app's own handlers are
 * in place (its window listeners come after the editor's takeover); keys keep being held
 * until then. Each waits for the page to answer the one before it (a palette opening and
 * taking the focus), and what it would type is typed there.
 */
function replayHeldKeys(): void {
  const next = () =>
    setTimeout(() => {
      const k = heldKeys.shift();
      if (!k) {
        window.removeEventListener('keydown', holdKey, true);
        return;
      }
      const target = document.activeElement ?? document.body;
      if (!typeHeldKey(target, k)) target.dispatchEvent(new KeyboardEvent('keydown', k));
      next();
    }, 0);
  requestAnimationFrame(next);
}

/**
 * Shows the saved active note in an editor laid out where the app's own will be: the same
 * root, header bar and main area, over the page until the app takes it. Nothing when there is
 * no text to show: on a first start the app may open another note (the welcome) at once.
 */
export function showEarlyEditor(saved: Pick<SavedState, 'files' | 'activeId'>, doc: Document = document): boolean {
  const note = saved.files.find((f) => f.id === saved.activeId && !f.trashed);
  if (!note || note.content === '' || early) return false;
  const shell = doc.createElement('div');
  shell.className = 'kavro-early';
  shell.innerHTML =
    '<header class="kavro-header"></header><main class="kavro-main"><div class="kavro-cm"></div></main>';
  doc.body.append(shell);
  const view = new EditorView({
    state: EditorState.create({
      doc: note.content,
      extensions: noteDisplayExtensions(
        { dir: note.dir, label: note.name, placeholder: NOTE_PLACEHOLDER },
        newEditorSlots(),
      ),
    }),
    parent: shell.querySelector('.kavro-cm')!,
  });
  view.focus();
  early = { id: note.id, view, shell, text: note.content };
  window.addEventListener('keydown', holdKey, true);
  return true;
}

/**
 * The app's editor for note `id` taking the early view over: moved into `parent` and given
 * the full `extensions`; untouched, it shows `value` (the store's text, which may be newer: the
 * folder was read meanwhile), else it keeps what was typed, returned as `typed`. Null when the
 * early view shows no such note.
 */
export function takeEarlyEditor(
  id: string,
  parent: HTMLElement,
  value: string,
  extensions: Extension,
): { view: EditorView; typed: string | null } | null {
  if (!early || early.id !== id) return null;
  const { view, shell, text } = early;
  early = null;
  parent.append(view.dom);
  shell.remove();
  const now = view.state.doc.toString();
  const typed = now !== text ? now : null;
  if (typed === null && now !== value) view.dispatch({ changes: { from: 0, to: now.length, insert: value } });
  view.dispatch({ effects: StateEffect.reconfigure.of(extensions) });
  replayHeldKeys();
  return { view, typed };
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
