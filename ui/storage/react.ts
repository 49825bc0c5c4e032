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
 * store change, so it may build new objects without looping.
 */
export function useNotesStore<T = NotesSnapshot>(
  selector: (s: NotesSnapshot) => T = whole as (s: NotesSnapshot) => T,
): T {
  const store = useNotesStoreApi();
  const memo = useRef<{ snap: NotesSnapshot; selector: (s: NotesSnapshot) => T; value: T } | null>(null);
  const read = useCallback(() => {
    const snap = store.getSnapshot();
    const m = memo.current;
    if (m && m.snap === snap && m.selector === selector) return m.value;
    const value = selector(snap);
    // An equal primitive or the same reference keeps the old value, so views skip a render.
    const keep = m && Object.is(m.value, value);
    memo.current = { snap, selector, value: keep ? m.value : value };
    return memo.current.value;
  }, [store, selector]);
  return useSyncExternalStore(store.subscribe, read, read);
}
