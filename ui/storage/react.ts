// React access to the notes store: a context for a store other than the page's (tests,
// previews) and hooks that read narrowed views through useSyncExternalStore.
import { createContext, useCallback, useContext, useRef, useSyncExternalStore } from 'react';
import { getNotesStore, type NotesStore } from './store';
import type { NotesSnapshot } from './types';

export const NotesStoreContext = createContext<NotesStore | null>(null);

/** The store of the surrounding provider, else the page's store. */
export function useNotesStoreApi(): NotesStore {
  return useContext(NotesStoreContext) ?? getNotesStore();
}

const whole = (s: NotesSnapshot) => s as unknown;

/**
 * Reads a view of the store and re-renders when it changes. The selector runs once per
 * store change, so it may build new objects without looping; a value `equal` to the last
 * one keeps the last one, so the view skips the render.
 */
export function useNotesStore<T = NotesSnapshot>(
  selector: (s: NotesSnapshot) => T = whole as (s: NotesSnapshot) => T,
  equal: (a: T, b: T) => boolean = Object.is,
): T {
  const store = useNotesStoreApi();
  const memo = useRef<{ snap: NotesSnapshot; selector: (s: NotesSnapshot) => T; value: T } | null>(null);
  const read = useCallback(() => {
    const snap = store.getSnapshot();
    const m = memo.current;
    if (m && m.snap === snap && m.selector === selector) return m.value;
    const value = selector(snap);
    const keep = m && equal(m.value, value);
    memo.current = { snap, selector, value: keep ? m.value : value };
    return memo.current.value;
  }, [store, selector, equal]);
  return useSyncExternalStore(store.subscribe, read, read);
}

/** Equal lists of equal items, each item compared by the given fields. */
export function sameItems<T extends object>(...fields: Array<keyof T>) {
  return (a: readonly T[], b: readonly T[]) =>
    a.length === b.length && a.every((x, i) => x === b[i] || fields.every((f) => x[f] === b[i][f]));
}
