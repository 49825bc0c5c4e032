// The page around the store: leaving it, and starting it in the safe view.
//
// Invariants:
// - Hiding the page, or unloading it, flushes: typing held by editors and changes waiting for
//   their pause are persisted at once, since a hidden page may never run another timer.
// - The safe view (reached after a crash) starts with no note open, so a note that breaks
//   rendering cannot break the page again; the notes themselves are all still loaded.
// - Listeners added here are removed by the returned function; a disposed store leaves none.

/** The address parameter of the safe view. */
export const SAFE_VIEW_PARAM = 'safe';

/** True when the page was reloaded into the safe view. */
export function inSafeView(search = typeof location === 'undefined' ? '' : location.search): boolean {
  return new URLSearchParams(search).has(SAFE_VIEW_PARAM);
}

/** Runs `flush` when the page is hidden or unloaded; returns the removal of those listeners. */
export function onPageExit(flush: () => void): () => void {
  if (typeof window === 'undefined') return () => {};
  const hidden = () => {
    if (document.visibilityState === 'hidden') flush();
  };
  const handlers: Array<[EventTarget, string, () => void]> = [
    [window, 'pagehide', flush],
    [window, 'beforeunload', flush],
    [document, 'visibilitychange', hidden],
  ];
  for (const [t, n, h] of handlers) t.addEventListener(n, h);
  return () => {
    for (const [t, n, h] of handlers) t.removeEventListener(n, h);
  };
}
