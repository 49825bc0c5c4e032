import { describe, expect, it } from 'vitest';
import { helpRows, matchShortcut, shortcutLabel, WINDOW_SHORTCUTS, type KeyPress } from './shortcuts';

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});
const ctrl = (key: string, more: Partial<KeyPress> = {}) => press(key, { ctrlKey: true, ...more });
const cmd = (key: string, more: Partial<KeyPress> = {}) => press(key, { metaKey: true, ...more });

describe('matchShortcut', () => {
  const cases: Array<[string, KeyPress, boolean, 'mac' | 'other', string | null]> = [
    ['Ctrl+K opens the palette', ctrl('k'), false, 'other', 'palette'],
    ['Ctrl+, opens the settings', ctrl(','), false, 'other', 'settings'],
    ['Ctrl+N makes a note in the host', ctrl('n'), true, 'other', 'new'],
    ['Ctrl+W closes the tab in the host', ctrl('w'), true, 'other', 'close-tab'],
    ['Ctrl+N is the browser’s own outside the host', ctrl('n'), false, 'other', null],
    ['Ctrl+S saves in the host', ctrl('s'), true, 'other', 'save'],
    ['Ctrl+S downloads in the browser', ctrl('s'), false, 'other', 'download'],
    ['Ctrl+J is taken in the browser too', ctrl('j'), false, 'other', 'ask-notes'],
    ['Ctrl+\\ toggles the library', ctrl('\\'), false, 'other', 'library'],
    ['Ctrl+Shift+K stays the editor’s delete line', ctrl('K', { shiftKey: true }), false, 'other', null],
    ['Ctrl+Alt+\\ stays the editor’s indent', ctrl('\\', { altKey: true }), false, 'other', null],
    ['Caps Lock still matches', ctrl('K'), false, 'other', 'palette'],
    ['Super+K is no shortcut on Linux', cmd('k'), false, 'other', null],
    ['⌘K on macOS', cmd('k'), false, 'mac', 'palette'],
    ['Ctrl+K on macOS is the editor’s', ctrl('k'), false, 'mac', null],
    ['? with Shift opens the help', press('?', { shiftKey: true }), false, 'other', 'shortcuts'],
    ['Ctrl+? is not the help', ctrl('?', { shiftKey: true }), false, 'other', null],
    ['a plain letter is nothing', press('k'), false, 'other', null],
  ];
  it.each(cases)('%s', (_what, e, inHost, platform, expected) => {
    expect(matchShortcut(e, inHost, platform)).toBe(expected);
  });

  it('gives every key press at most one meaning in each context', () => {
    for (const inHost of [true, false]) {
      const keys = WINDOW_SHORTCUTS.filter((s) => !s.only || s.only === (inHost ? 'host' : 'browser')).map(
        (s) => `${s.mod}:${s.key}`,
      );
      expect(new Set(keys).size).toBe(keys.length);
    }
  });
});

describe('key caps', () => {
  it('writes the platform’s modifier', () => {
    expect(shortcutLabel('palette', false, 'other')).toBe('Ctrl+K');
    expect(shortcutLabel('library', false, 'other')).toBe('Ctrl+\\');
    expect(shortcutLabel('settings', true, 'other')).toBe('Ctrl+,');
    expect(shortcutLabel('palette', false, 'mac')).toBe('⌘K');
    expect(shortcutLabel('shortcuts', false, 'mac')).toBe('?');
    expect(shortcutLabel('new', false, 'other')).toBeUndefined();
  });

  it('shows in the help only keys that work here, each once', () => {
    const browser = helpRows(false, 'other');
    const host = helpRows(true, 'mac');
    expect(browser[0]).toEqual(['Ctrl+K', 'Command palette (search, jump, everything)']);
    expect(browser).toContainEqual(['Ctrl+S', 'Download current note']);
    expect(browser).toContainEqual(['Ctrl+B / I', 'Bold / italic']);
    expect(browser).toContainEqual(['Ctrl-click', 'Follow a wiki-link or tag']);
    expect(browser).toContainEqual(['Ctrl+K then #', 'Jump to a heading (outline)']);
    expect(browser.map(([k]) => k)).not.toContain('Ctrl+N');
    expect(browser.map(([, d]) => d)).not.toContain('Ask your notes');
    expect(host).toContainEqual(['⌘N', 'New note']);
    expect(host).toContainEqual(['⌘J', 'Ask your notes']);
    expect(host.map(([, d]) => d)).not.toContain('Download current note');
    for (const rows of [browser, host]) expect(new Set(rows.map(([k]) => k)).size).toBe(rows.length);
  });
});
