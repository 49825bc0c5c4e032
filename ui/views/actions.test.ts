import { describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView, keymap, type KeyBinding } from '@codemirror/view';
import { noteEditorExtensions } from '../editor/noteExtensions';
import { newEditorSlots } from '../editor/noteDisplay';
import { makeNote } from '../storage/db';
import type { NotesStore } from '../storage/store';
import {
  ACTIONS,
  action,
  available,
  helpRows,
  keyLabel,
  keysOf,
  windowAction,
  type ActionContext,
  type ActionState,
} from './actions';
import { buildCommands } from './commands';
import { MENU_ITEMS } from './HeaderMenu';
import type { KeyPress, Platform } from './shortcuts';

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

const editing: ActionState = {
  inHost: false,
  note: true,
  previewOn: false,
  focusModeOn: false,
  typewriterOn: false,
  spellcheckOn: false,
  folder: 'none',
};
const CONTEXTS: Array<[string, boolean, Platform]> = [
  ['browser on Linux', false, 'other'],
  ['host on Linux', true, 'other'],
  ['browser on macOS', false, 'mac'],
  ['host on macOS', true, 'mac'],
];

function context(over: Partial<ActionContext> = {}): ActionContext {
  return {
    store: {} as NotesStore,
    change: () => {},
    editor: () => null,
    ai: { requireKey: () => false, aiTitle: async () => {}, aiContinue: async () => {}, aiToNewNote: async () => {} },
    openFromDisk: () => {},
    restoreBackup: () => {},
    saveNow: () => {},
    ...over,
  };
}

/** The key press a CodeMirror key name stands for on a platform ("Mod-Shift-k"). */
function pressOf(name: string, platform: Platform): KeyPress {
  const parts = name.split(/-(?!$)/);
  const key = parts.pop()!;
  const p = press(key);
  for (const m of parts) {
    if (m === 'Mod') p[platform === 'mac' ? 'metaKey' : 'ctrlKey'] = true;
    else if (m === 'Ctrl' || m === 'Control' || m === 'c') p.ctrlKey = true;
    else if (m === 'Cmd' || m === 'Meta' || m === 'm') p.metaKey = true;
    else if (m === 'Alt' || m === 'a') p.altKey = true;
    else if (m === 'Shift' || m === 's') p.shiftKey = true;
  }
  if (p.shiftKey && key.length === 1) p.key = key.toUpperCase();
  return p;
}

/** Every key binding the note editor installs, as the editor itself holds them. */
function editorBindingsOn(platform: Platform): Array<{ name: string; binding: KeyBinding }> {
  const state = EditorState.create({ extensions: noteEditorExtensions({ dir: 'auto' }, newEditorSlots()) });
  return state
    .facet(keymap)
    .flat()
    .flatMap((binding) => {
      const name = (platform === 'mac' ? binding.mac : binding.linux) ?? binding.key;
      return name ? [{ name, binding }, ...(binding.shift ? [{ name: `Shift-${name}`, binding }] : [])] : [];
    });
}

describe('the window keys', () => {
  const cases: Array<[string, KeyPress, boolean, Platform, string | null]> = [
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
    ['⌘, on macOS', cmd(','), true, 'mac', 'settings'],
    ['Ctrl+K on macOS is the editor’s', ctrl('k'), false, 'mac', null],
    ['? with Shift opens the help', press('?', { shiftKey: true }), false, 'other', 'shortcuts'],
    ['Ctrl+? is not the help', ctrl('?', { shiftKey: true }), false, 'other', null],
    ['Ctrl+B is the editor’s bold, not the window’s', ctrl('b'), false, 'other', null],
    ['a plain letter is nothing', press('k'), false, 'other', null],
  ];
  it.each(cases)('%s', (_what, e, inHost, platform, expected) => {
    expect(windowAction(e, inHost, platform)?.id ?? null).toBe(expected);
  });

  it('leaves a key of its own to a field, where it types', () => {
    const field = document.createElement('input');
    expect(windowAction({ ...press('?'), target: field }, false, 'other')).toBeNull();
    expect(windowAction({ ...ctrl('k'), target: field }, false, 'other')?.id).toBe('palette');
  });

  it.each(CONTEXTS)('bind each key once, %s', (_what, inHost) => {
    const keys = ACTIONS.flatMap((a) =>
      keysOf(a.id, inHost) ? [JSON.stringify([keysOf(a.id, inHost)!.mod, keysOf(a.id, inHost)!.key])] : [],
    );
    expect(keys.length).toBeGreaterThan(5);
    expect(keys.filter((k, i) => keys.indexOf(k) !== i)).toEqual([]);
  });

  it.each(CONTEXTS)('are none of the editor’s own bindings, %s', (_what, inHost, platform) => {
    const clashes = editorBindingsOn(platform)
      .filter(({ name }) => windowAction(pressOf(name, platform), inHost, platform))
      .map(({ name }) => name);
    expect(clashes).toEqual([]);
  });

  it('are not run by the editor beside the app', () => {
    const stolen = vi.fn(() => true);
    const state = EditorState.create({
      extensions: [noteEditorExtensions({ dir: 'auto' }, newEditorSlots()), keymap.of([{ key: 'Mod-k', run: stolen }])],
    });
    const view = new EditorView({ state, parent: document.body });
    const e = new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true, cancelable: true });
    view.contentDOM.dispatchEvent(e);
    expect(stolen).not.toHaveBeenCalled();
    view.destroy();
  });
});

describe('every key shown', () => {
  /** What the key press of a shown key cap runs: the window's action, or the editor's first binding. */
  function runsOf(id: string, inHost: boolean, platform: Platform): string | undefined {
    const k = keysOf(id, inHost)!;
    const name = k.mod ? `Mod-${k.key}` : k.key;
    const win = windowAction(pressOf(name, platform), inHost, platform);
    if (win) return win.id;
    const first = editorBindingsOn(platform).find((b) => b.name === name && b.binding.run);
    return ACTIONS.find((a) => a.edit && a.edit === first?.binding.run)?.id;
  }

  it.each(CONTEXTS)('runs the action it is shown for, %s', (_what, inHost, platform) => {
    const shown = new Set<string>();
    const state = { ...editing, inHost };
    for (const c of buildCommands(context(), state, [], null)) if (c.hint) shown.add(c.id);
    for (const id of MENU_ITEMS) if (id !== '-' && keyLabel(id, inHost, platform)) shown.add(id);
    for (const a of ACTIONS) if (a.help && keyLabel(a.id, inHost, platform) && available(a, state)) shown.add(a.id);
    expect(shown).toContain('settings');
    for (const id of shown) expect([id, runsOf(id, inHost, platform)]).toEqual([id, id]);
  });

  it('is written the platform’s way', () => {
    expect(keyLabel('palette', false, 'other')).toBe('Ctrl+K');
    expect(keyLabel('library', false, 'other')).toBe('Ctrl+\\');
    expect(keyLabel('settings', true, 'other')).toBe('Ctrl+,');
    expect(keyLabel('palette', false, 'mac')).toBe('⌘K');
    expect(keyLabel('shortcuts', false, 'mac')).toBe('?');
    expect(keyLabel('new', false, 'other')).toBeUndefined();
  });

  it('is listed in the help only where it works, each once', () => {
    const browser = helpRows(false, 'other');
    const host = helpRows(true, 'mac');
    expect(browser[0]).toEqual(['Ctrl+K', 'Command palette (search, jump, everything)']);
    expect(browser).toContainEqual(['Ctrl+S', 'Download current note']);
    expect(browser).toContainEqual(['Ctrl+B / I', 'Bold / italic']);
    expect(browser).toContainEqual(['Ctrl+,', 'Settings']);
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

describe('the menu and the palette', () => {
  it('offer registry actions only, each the one its id names', () => {
    const ids = new Set(ACTIONS.map((a) => a.id));
    expect(ids.size).toBe(ACTIONS.length);
    for (const id of MENU_ITEMS) if (id !== '-') expect(ids).toContain(id);
    const ran = vi.fn();
    const ctx = context({ saveNow: ran, openFromDisk: ran, restoreBackup: ran, change: ran });
    const items = buildCommands(ctx, { ...editing, inHost: true, folder: 'connected' }, [makeNote({ id: 'n' })], null);
    for (const item of items) expect(item.id.startsWith('go:') || ids.has(item.id)).toBe(true);
    expect(items.find((i) => i.id === 'history')).toMatchObject({ label: 'Version history', group: 'file' });
    items.find((i) => i.id === 'history')!.run();
    expect(ran).toHaveBeenCalledWith({ type: 'open', overlay: { kind: 'history' } });
  });

  it('list the palette’s commands in order, labelled for the view state', () => {
    const ids = (s: Partial<ActionState>) => buildCommands(context(), { ...editing, ...s }, [], null).map((c) => c.id);
    const labels = (s: Partial<ActionState>) =>
      buildCommands(context(), { ...editing, ...s }, [], null).map((c) => c.label);
    expect(ids({}).slice(0, 4)).toEqual(['settings', 'bold', 'italic', 'strike']);
    expect(ids({})).not.toContain('palette');
    expect(ids({})).not.toContain('ask-notes');
    expect(ids({ inHost: true })).toContain('ask-notes');
    expect(ids({})).not.toContain('folder-on');
    expect(labels({ previewOn: true, focusModeOn: true, typewriterOn: true, spellcheckOn: true })).toEqual(
      expect.arrayContaining([
        'Exit reading view',
        'Disable focus mode',
        'Disable typewriter',
        'Stop checking spelling',
      ]),
    );
    expect(labels({ folder: 'disconnected' })).toContain('Connect folder (sync to disk)');
    expect(labels({ folder: 'connected' })).toContain('Disconnect folder');
  });

  it('offer on the home view only what works there', () => {
    const home = buildCommands(context(), { ...editing, note: false }, [], null).map((c) => c.id);
    expect(home).toEqual(
      expect.arrayContaining([
        'settings',
        'new',
        'open',
        'theme',
        'daily',
        'shortcuts',
        'ai-settings',
        'backup-export',
      ]),
    );
    for (const id of ['bold', 'reading', 'library', 'history', 'download', 'close-tab', 'export-pdf', 'capture'])
      expect(home).not.toContain(id);
  });

  it('end with jumps to the other notes, most recently updated first', () => {
    const a = makeNote({ id: 'a', name: 'A', updatedAt: 1 });
    const b = makeNote({ id: 'b', name: '', updatedAt: 3 });
    const c = makeNote({ id: 'c', name: 'C', updatedAt: 2 });
    const openFile = vi.fn();
    const list = buildCommands(context({ store: { openFile } as unknown as NotesStore }), editing, [a, b, c], 'a');
    expect(list.slice(-2).map((i) => [i.id, i.label, i.group])).toEqual([
      ['go:b', '→ Untitled', 'go'],
      ['go:c', '→ C', 'go'],
    ]);
    list[list.length - 1].run();
    expect(openFile).toHaveBeenCalledWith('c');
  });

  it('act on the open note and the live editor only when there is one', () => {
    const closeFile = vi.fn();
    let active: ReturnType<typeof makeNote> | null = null;
    const store = { closeFile, getSnapshot: () => ({ activeFile: active }) } as unknown as NotesStore;
    action('close-tab')!.run(context({ store }));
    expect(closeFile).not.toHaveBeenCalled();
    active = makeNote({ id: 'x' });
    action('close-tab')!.run(context({ store }));
    expect(closeFile).toHaveBeenCalledWith('x');
    expect(() => action('bold')!.run(context())).not.toThrow();
  });
});
