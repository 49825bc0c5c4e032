// Under automation only (WebDriver and Playwright sessions set navigator.webdriver), the page
// tells when its background work is done: end-to-end tests then wait for the work itself, not
// for a guess at how long it takes on a busy machine. A page a person uses exposes nothing.
import { isInHost } from './bridge';
import { getNotesStore, type NotesStore } from './store';

/** Background work that can say whether it still has work waiting, and settle what it started. */
export interface Settling {
  /** True while work is waiting to start (a timer is armed, typing is held back). */
  busy(): boolean;
  /** Resolves when the work started so far has finished. */
  settled(): Promise<void>;
}

export interface AutomationHook {
  /** Resolves once no change waits for its persist pass and the last pass has finished. */
  persisted(): Promise<void>;
  /** Resolves once the desktop sync has no write waiting and its host calls have finished. */
  synced(): Promise<void>;
}

declare global {
  interface Window {
    __KAVRO_AUTOMATION__?: AutomationHook;
  }
}

/** How often waiting work is looked at again: its timers give no event to wait on. */
const LOOK_AGAIN_MS = 10;

const later = (ms: number) => new Promise<void>((ok) => setTimeout(ok, ms));

/**
 * Resolves when every part is idle at once: none busy, and what each started has settled.
 * Settling one part can start work in another (a pass hands files to the sync), so the
 * parts are looked at again until a round finds them all quiet.
 */
export async function whenSettled(parts: readonly Settling[]): Promise<void> {
  for (;;) {
    while (parts.some((p) => p.busy())) await later(LOOK_AGAIN_MS);
    await Promise.all(parts.map((p) => p.settled()));
    if (!parts.some((p) => p.busy())) return;
  }
}

let sync: Settling | null = null;
let syncArrived: (() => void) | null = null;
let syncShown = new Promise<void>((ok) => (syncArrived = ok));

/** The running desktop sync registers here; the returned function unregisters it. */
export function exposeSync(running: Settling): () => void {
  sync = running;
  syncArrived?.();
  return () => {
    if (sync !== running) return;
    sync = null;
    syncShown = new Promise<void>((ok) => (syncArrived = ok));
  };
}

/** The store's persisting as work that settles; a store still loading counts as busy. */
export function storeSettling(store: NotesStore): Settling {
  return { busy: () => !store.getSnapshot().ready || store.persistPending(), settled: store.whenPersisted };
}

/** The hook over the page's store and sync. */
export function automationHook(): AutomationHook {
  return {
    persisted: () => whenSettled([storeSettling(getNotesStore())]),
    async synced() {
      // Inside the host the sync starts with the app's first render; a browser has none.
      if (!isInHost()) return;
      while (!sync) await syncShown;
      await whenSettled([storeSettling(getNotesStore()), sync]);
    },
  };
}

/** Puts the hook on the window, only in a session driven by automation. */
export function installAutomationHook(): void {
  if (typeof window === 'undefined' || typeof navigator === 'undefined' || navigator.webdriver !== true) return;
  window.__KAVRO_AUTOMATION__ = automationHook();
}
