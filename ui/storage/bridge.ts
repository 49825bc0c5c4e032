// The UI's one way to the desktop host: finding the injected bridge, calling the
// host commands through `hostApi`, and subscribing to host events. In a plain browser
// every call fails with NOT_IN_HOST and every subscription is inert.
import type { KnownStates, ListingChange, ListingPage, StaleListing } from './listingChange';
import type { FileState, NoteFile, SearchResponse, Workspace } from './types';

export const NOT_IN_HOST = 'This action is only available in the Kavro desktop app.';

/** How rejections that the page must tell apart begin. */
export const CHANGED_ON_DISK = 'Changed on disk: ';
export const ALREADY_EXISTS = 'A note already exists at ';
export const FOLDER_UNAVAILABLE = 'Notes folder unavailable: ';

export interface WriteNoteOptions {
  /** Refuse (CHANGED_ON_DISK) unless the file is still in this state. */
  expected?: FileState;
  /** Create the file only if nothing is there (ALREADY_EXISTS otherwise). */
  exclusive?: boolean;
}

export interface WrittenNote {
  state?: FileState;
}

/** Only what is set goes over the bridge, so older hosts see the two keys they know. */
function writeOptions(o: WriteNoteOptions): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (o.expected) out.expected = o.expected;
  if (o.exclusive) out.exclusive = true;
  return out;
}

export type HostInvoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;
export type HostUnlisten = () => void;
export type HostListen = (name: string, handler: (event: unknown) => void) => Promise<HostUnlisten>;

interface HostBridge {
  invoke?: HostInvoke;
  event?: { listen?: HostListen };
}

declare global {
  interface Window {
    __KAVRO_HOST__?: HostBridge;
  }
}

function bridge(): HostBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  const b = window.__KAVRO_HOST__;
  return b && typeof b === 'object' ? b : undefined;
}

/** The bridge's invoke function, or undefined outside the host. */
export function getHostInvoke(): HostInvoke | undefined {
  const b = bridge();
  const invoke = b?.invoke;
  // Bound, so a shell whose invoke reads `this` still works when called on its own.
  return typeof invoke === 'function' ? invoke.bind(b) : undefined;
}

/** True inside the desktop host. */
export function isInHost(): boolean {
  return typeof getHostInvoke() === 'function';
}

/** Calls a host command; rejections pass through unchanged (the host's own text). */
export async function callHost<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const invoke = getHostInvoke();
  if (!invoke) throw new Error(NOT_IN_HOST);
  return (args === undefined ? invoke(command) : invoke(command, args)) as Promise<T>;
}

/** One method per host command. */
export const hostApi = {
  getWorkspace: () => callHost<Workspace>('get_workspace'),
  pickWorkspace: () => callHost<Workspace | null>('pick_workspace'),
  connectGithub: (url: string) => callHost<Workspace>('connect_github', { url }),
  connectMcp: (client: string) => callHost<string>('connect_mcp', { client }),
  /** The window's menu bar and dialogs follow the app's theme. */
  setWindowTheme: (theme: 'light' | 'dark' | 'system') => callHost<null>('set_window_theme', { theme }),
  listNotes: () => callHost<NoteFile[]>('list_notes'),
  /**
   * list_notes given what the page holds: only the changed and new notes, and the vanished
   * paths. With the `cursor` of the answer before, the host looks only where its watcher saw
   * changes since.
   */
  listChanges: (known: KnownStates, since?: string, page?: ListingPage) =>
    callHost<ListingChange>('list_notes', {
      known,
      ...(since === undefined ? {} : { since }),
      ...(page ? { limit: page.limit, ...(page.after === undefined ? {} : { after: page.after }) } : {}),
    }),
  /**
   * list_notes after the listing whose `cursor` this is, sending only the states of the paths
   * the page changed itself: the host answers from what its watcher saw, or `{stale: true}`
   * when it cannot tell.
   */
  listChangesSince: (since: string, mine: KnownStates) =>
    callHost<ListingChange | StaleListing>('list_notes', { known: mine, since, partial: true }),
  /** Resolves with the written file's state (null from hosts that report none). */
  writeNote: (path: string, content: string, options: WriteNoteOptions = {}) =>
    callHost<WrittenNote | null>('write_note', { path, content, ...writeOptions(options) }),
  deleteNote: (path: string) => callHost<null>('delete_note', { path }),
  /** Resolves with the moved file's state (null when nothing moved, or from hosts that report none). */
  renameNote: (from: string, to: string) => callHost<WrittenNote | null>('rename_note', { from, to }),
  /** A library folder's directory below the notes folder, made with its parents. */
  createFolder: (path: string) => callHost<null>('create_folder', { path }),
  /** Removes a library folder's directory when nothing is left in it. */
  removeEmptyFolder: (path: string) => callHost<null>('remove_empty_folder', { path }),
  searchNotes: async (query: string, limit = 8): Promise<SearchResponse> =>
    JSON.parse(await callHost<string>('search_notes', { query, limit })) as SearchResponse,
  /** A web image the reader chose to load, fetched by the host: its type and base64 bytes. */
  fetchWebImage: (url: string) => callHost<{ mime: string; data: string }>('fetch_web_image', { url }),
};

export type HostApi = typeof hostApi;

/** Where the shell's event module lives, for shells that inject no listen function. */
export const HOST_EVENT_MODULE = '/_host/event.js';

async function findListen(): Promise<HostListen> {
  const listen = bridge()?.event?.listen;
  if (typeof listen === 'function') return listen.bind(bridge()?.event);
  const mod = (await import(/* @vite-ignore */ HOST_EVENT_MODULE)) as { listen?: HostListen };
  if (typeof mod.listen !== 'function') throw new Error('no listen');
  return mod.listen;
}

/**
 * Subscribes to a host event; the handler gets no arguments. The returned function
 * unsubscribes, also when called before the bridge confirmed the registration.
 */
export function subscribeHostEvent(name: string, handler: () => void): () => void {
  if (!isInHost()) return () => {};
  let cancelled = false;
  let unlisten: HostUnlisten | undefined;
  findListen()
    .then((listen) => listen(name, () => handler()))
    .then((off) => {
      if (cancelled) off();
      else unlisten = off;
    })
    .catch(() => {});
  return () => {
    cancelled = true;
    const off = unlisten;
    unlisten = undefined;
    off?.();
  };
}

export const onNotesChanged = (handler: () => void) => subscribeHostEvent('notes-changed', handler);
export const onQuickCapture = (handler: () => void) => subscribeHostEvent('quick-capture', handler);
