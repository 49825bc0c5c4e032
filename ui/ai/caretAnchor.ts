/**
 * Positions in an editor that follow later edits: where a continue-writing answer goes. Each
 * anchor moves with the text around it, and past text inserted right at it, so the answer
 * keeps flowing where the user asked while they edit elsewhere.
 */
import { StateEffect, StateField } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';

const setAnchor = StateEffect.define<{ id: number; pos: number | null }>();

const anchors = StateField.define<ReadonlyMap<number, number>>({
  create: () => new Map(),
  update(value, tr) {
    let next = value;
    if (tr.docChanged && value.size) next = new Map([...value].map(([id, pos]) => [id, tr.changes.mapPos(pos, 1)]));
    for (const e of tr.effects) {
      if (!e.is(setAnchor)) continue;
      const changed = new Map(next);
      if (e.value.pos === null) changed.delete(e.value.id);
      else changed.set(e.value.id, e.value.pos);
      next = changed;
    }
    return next;
  },
});

let lastId = 0;

/** Drops an anchor at `pos`; `at()` reads where it is now, `release()` lets it go. */
export function dropAnchor(view: EditorView, pos: number): { at: () => number | null; release: () => void } {
  const id = ++lastId;
  const effects = [setAnchor.of({ id, pos })];
  view.dispatch({
    effects: view.state.field(anchors, false) ? effects : [StateEffect.appendConfig.of(anchors), ...effects],
  });
  return {
    at: () => view.state.field(anchors, false)?.get(id) ?? null,
    release: () => view.dispatch({ effects: setAnchor.of({ id, pos: null }) }),
  };
}
