// Keys as the platform writes and sends them. Which key runs which action is the action
// registry's (actions.ts); this file only knows the modifier each platform uses, how a key
// cap reads, and whether a key press is a given key.

export type Platform = 'mac' | 'other';

/** The platform the page runs on, which decides the modifier and how keys are written. */
export function currentPlatform(): Platform {
  const nav = typeof navigator === 'undefined' ? undefined : navigator;
  return /Mac|iPhone|iPad|iPod/.test(nav?.platform || nav?.userAgent || '') ? 'mac' : 'other';
}

/** A key of an action. */
export interface Keys {
  /** `KeyboardEvent.key` in lower case. */
  key: string;
  /** Held with the platform's modifier (Cmd on macOS, Ctrl elsewhere); else a key of its own. */
  mod: boolean;
  /** Where the key works: the host only (a browser keeps Ctrl+N and Ctrl+W for itself), or the browser only. */
  only?: 'host' | 'browser';
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export const keysApply = (k: Keys, inHost: boolean) => !k.only || k.only === (inHost ? 'host' : 'browser');

export function keyCap(key: string): string {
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

/** The key cap of a key: "Ctrl+K", "⌘K", "?". */
export function keysLabel(k: Keys, platform: Platform = currentPlatform()): string {
  return k.mod ? formatKeys(k.key, platform) : keyCap(k.key);
}

/** The key in CodeMirror's notation ("Mod-b"), where "Mod" is the same platform modifier. */
export function codeMirrorKey(k: Keys): string {
  return k.mod ? `Mod-${k.key}` : k.key;
}

/**
 * Whether a press is this key. Modifiers must match exactly, so Ctrl+Shift+K or Ctrl+Alt+\
 * are other keys. A key of its own ("?") may need Shift to be typed, so Shift is not looked
 * at there.
 */
export function pressIs(k: Keys, e: KeyPress, platform: Platform = currentPlatform()): boolean {
  const mod = platform === 'mac' ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  const otherMod = platform === 'mac' ? e.ctrlKey : e.metaKey;
  if (e.altKey || otherMod || k.mod !== mod || (k.mod && e.shiftKey)) return false;
  return e.key.toLowerCase() === k.key;
}
