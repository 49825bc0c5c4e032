import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

/**
 * Typewriter mode: after typing or keyboard motion the caret's line is scrolled to the middle of
 * the view on the next frame. Pointer selections never recentre.
 */
export function typewriterMode(): Extension {
  return EditorView.updateListener.of((u) => {
    if (!u.docChanged && !u.transactions.some((tr) => tr.selection)) return;
    if (u.transactions.some((tr) => tr.isUserEvent('select.pointer'))) return;
    const head = u.state.selection.main.head;
    const view = u.view;
    requestAnimationFrame(() => {
      if (head > view.state.doc.length) return;
      // An effect without a selection, so this dispatch does not call us again.
      view.dispatch({ effects: EditorView.scrollIntoView(head, { y: 'center' }) });
    });
  });
}
