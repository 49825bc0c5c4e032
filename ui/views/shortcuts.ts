// The one table of keyboard shortcuts. The window's key handler, the palette's hints, the
// header menu, the shortcuts dialog and the editor's own bindings all read it, so a key that
// is shown is a key that works, written the way the platform writes it.

/** What a window shortcut does; the ids that are also palette commands share their id. */
export type ShortcutAction =
  | 'palette'
  | 'download'
  | 'save'
  | 'reading'
  | 'ask-notes'
  | 'library'
  | 'settings'
  | 'new'
  | 'close-tab'
  | 'shortcuts';

/** Keys the editor binds itself; listed here so their caps and help come from the same place. */
export type EditorShortcut = 'bold' | 'italic' | 'find';

export interface Shortcut<Id extends string = ShortcutAction | EditorShortcut> {
  id: Id;
  /** `KeyboardEvent.key` in lower case. */
  key: string;
  /** Held with the platform's modifier (Cmd on macOS, Ctrl elsewhere); else a key of its own. */
  mod: boolean;
  /** Where it works: the host only (a browser keeps Ctrl+N and Ctrl+W for itself), or the browser only. */
  only?: 'host' | 'browser';
  /** The shortcuts dialog's description; rows without one are not listed there. */
  help?: string;
}

export type Platform = 'mac' | 'other';

/** The platform the page runs on, which decides the modifier and how keys are written. */
export function currentPlatform(): Platform {
  const nav = typeof navigator === 'undefined' ? undefined : navigator;
  return /Mac|iPhone|iPad|iPod/.test(nav?.platform || nav?.userAgent || '') ? 'mac' : 'other';
}

export const WINDOW_SHORTCUTS: readonly Shortcut<ShortcutAction>[] = [
  { id: 'palette', key: 'k', mod: true, help: 'Command palette (search, jump, everything)' },
  { id: 'download', key: 's', mod: true, only: 'browser', help: 'Download current note' },
  { id: 'save', key: 's', mod: true, only: 'host', help: 'Show that the note is saved (it saves as you type)' },
  { id: 'reading', key: 'e', mod: true, help: 'Toggle reading view' },
  { id: 'new', key: 'n', mod: true, only: 'host', help: 'New note' },
  { id: 'close-tab', key: 'w', mod: true, only: 'host', help: 'Close tab' },
  { id: 'library', key: '\\', mod: true, help: 'Library' },
  // Asking works inside the host only; elsewhere the key is still taken, doing nothing.
  { id: 'ask-notes', key: 'j', mod: true, help: 'Ask your notes' },
  { id: 'settings', key: ',', mod: true, help: 'Settings' },
  { id: 'shortcuts', key: '?', mod: false },
];

export const EDITOR_SHORTCUTS: readonly Shortcut<EditorShortcut>[] = [
  { id: 'find', key: 'f', mod: true, help: 'Find & replace' },
  { id: 'bold', key: 'b', mod: true },
  { id: 'italic', key: 'i', mod: true },
];

const ALL: readonly Shortcut[] = [...WINDOW_SHORTCUTS, ...EDITOR_SHORTCUTS];

const applies = (s: Shortcut, inHost: boolean) => !s.only || s.only === (inHost ? 'host' : 'browser');

function keyCap(key: string): string {
  return key.length === 1 ? key.toUpperCase() : key;
}

/** The platform's name for its modifier: "⌘" on macOS, "Ctrl" elsewhere. */
export function modName(platform: Platform = currentPlatform()): string {
  return platform === 'mac' ? '⌘' : 'Ctrl';
}

/** A key with the modifier as the platform writes it: "⌘K" on macOS, "Ctrl+K" elsewhere. */
export function formatKeys(key: string, platform: Platform = currentPlatform()): string {
  return platform === 'mac' ? `⌘${keyCap(key)}` : `Ctrl+${keyCap(key)}`;
}

function find(id: string, inHost: boolean): Shortcut | undefined {
  return ALL.find((s) => s.id === id && applies(s, inHost));
}

/** The key cap of a shortcut here ("Ctrl+K"), or nothing when it has no key in this context. */
export function shortcutLabel(
  id: ShortcutAction | EditorShortcut,
  inHost: boolean,
  platform: Platform = currentPlatform(),
): string | undefined {
  const s = find(id, inHost);
  if (!s) return undefined;
  return s.mod ? formatKeys(s.key, platform) : keyCap(s.key);
}

/** The editor's binding in CodeMirror's notation ("Mod-b"). */
export function editorKey(id: EditorShortcut): string {
  const s = EDITOR_SHORTCUTS.find((e) => e.id === id)!;
  return `Mod-${s.key}`;
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/**
 * The window shortcut a key press means, or null. Modifiers must match exactly: Ctrl+Shift+K
 * (the editor's delete line) and Ctrl+Alt+\ (its indent) stay the editor's. A key of its own
 * ("?") may need Shift to be typed, so Shift is not looked at there.
 */
export function matchShortcut(
  e: KeyPress,
  inHost: boolean,
  platform: Platform = currentPlatform(),
): ShortcutAction | null {
  const mod = platform === 'mac' ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  const otherMod = platform === 'mac' ? e.ctrlKey : e.metaKey;
  if (e.altKey || otherMod) return null;
  const key = e.key.toLowerCase();
  for (const s of WINDOW_SHORTCUTS) {
    if (!applies(s, inHost) || s.key !== key || s.mod !== mod || (s.mod && e.shiftKey)) continue;
    return s.id;
  }
  return null;
}

/** The rows of the shortcuts dialog (key text, description) for this context, in order. */
export function helpRows(inHost: boolean, platform: Platform = currentPlatform()): Array<readonly [string, string]> {
  const cap = (id: ShortcutAction | EditorShortcut) => shortcutLabel(id, inHost, platform)!;
  const row = (id: ShortcutAction | EditorShortcut): Array<readonly [string, string]> => {
    const s = find(id, inHost);
    return s?.help ? [[cap(id), s.help]] : [];
  };
  const mod = modName(platform);
  return [
    ...row('palette'),
    ...row('download'),
    ...row('save'),
    ...row('reading'),
    ...row('find'),
    [`${cap('bold')} / ${keyCap('i')}`, 'Bold / italic'],
    ...row('new'),
    ...row('close-tab'),
    ...row('library'),
    ...(inHost ? row('ask-notes') : []),
    ...row('settings'),
    ['/', 'Slash menu — insert blocks & snippets'],
    ['[[', 'Link to a note (wiki-link)'],
    ['@', 'Tag a note (e.g. @ideas)'],
    [`${mod}-click`, 'Follow a wiki-link or tag'],
    [`${cap('palette')} then #`, 'Jump to a heading (outline)'],
    ['Tab', 'Indent'],
    [cap('shortcuts'), 'This help'],
  ];
}

/** The key cap shown beside a palette command of this id, when a shortcut runs it here. */
export function commandHint(
  commandId: string,
  inHost: boolean,
  platform: Platform = currentPlatform(),
): string | undefined {
  const s = ALL.find((x) => x.id === commandId && applies(x, inHost));
  return s && shortcutLabel(s.id, inHost, platform);
}
