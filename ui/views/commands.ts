// The palette's command list: the registry's actions that work here, in its order, then a
// jump to each other note.
import { EditorView } from '@codemirror/view';
import type { NoteRecord } from '../storage/types';
import { ACTIONS, available, keyLabel, labelOf, type ActionContext, type ActionState } from './actions';
import type { PaletteItem } from './palette';

/** Every command of the palette for this state; `files` are the visible notes. */
export function buildCommands(
  ctx: ActionContext,
  state: ActionState,
  files: readonly NoteRecord[],
  activeId: string | null,
): PaletteItem[] {
  const list: PaletteItem[] = [];
  for (const a of ACTIONS) {
    if (a.palette === false || !available(a, state)) continue;
    const hint = keyLabel(a.id, state.inHost);
    list.push({ id: a.id, label: labelOf(a, state), group: a.group, run: () => a.run(ctx), ...(hint ? { hint } : {}) });
  }
  const others = files.filter((f) => f.id !== activeId).sort((a, b) => b.updatedAt - a.updatedAt);
  for (const f of others)
    list.push({
      id: `go:${f.id}`,
      label: `→ ${f.name || 'Untitled'}`,
      group: 'go',
      run: () => ctx.store.openFile(f.id),
    });
  return list;
}

/** Puts the caret at the start of line n (clamped), centres it and focuses the editor. */
export function goToLine(view: EditorView, n: number): void {
  const doc = view.state.doc;
  const line = doc.line(Math.min(Math.max(1, Math.round(n)), doc.lines));
  view.dispatch({ selection: { anchor: line.from }, effects: EditorView.scrollIntoView(line.from, { y: 'center' }) });
  view.focus();
}
