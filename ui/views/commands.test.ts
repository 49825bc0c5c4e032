import { describe, expect, it, vi } from 'vitest';
import { makeNote } from '../storage/db';
import { buildCommands, type CommandContext } from './commands';
import { commandHint } from './shortcuts';

function context(over: Partial<CommandContext> = {}): CommandContext {
  const noop = () => {};
  return {
    previewOn: false,
    focusModeOn: false,
    typewriterOn: false,
    activeFile: null,
    files: [],
    withView: noop,
    setPreviewOn: noop,
    setFocusModeOn: noop,
    setTypewriterOn: noop,
    setLibraryOpen: noop,
    setHistoryOpen: noop,
    setShortcutsOpen: noop,
    openSettings: noop,
    cycleTheme: noop,
    cycleDir: noop,
    setReader: noop,
    setGoal: noop,
    newFile: noop,
    openFile: noop,
    closeFile: noop,
    deleteFile: noop,
    openFromDisk: noop,
    download: noop,
    requestRename: noop,
    exportPdf: noop,
    ...over,
  };
}

describe('command list', () => {
  it('starts with settings and formatting, lists only commands that have an action', () => {
    const ids = buildCommands(context()).map((c) => c.id);
    expect(ids.slice(0, 4)).toEqual(['settings', 'bold', 'italic', 'strike']);
    expect(ids).not.toContain('ai-chat');
    expect(ids).not.toContain('ask-notes');
    expect(ids).not.toContain('folder-on');
    expect(buildCommands(context({ openChat: () => {}, openAsk: () => {} })).map((c) => c.id)).toEqual(
      expect.arrayContaining(['ai-chat', 'ask-notes']),
    );
  });

  it('labels follow the view state and the folder connection', () => {
    const labels = (over: Partial<CommandContext>) => buildCommands(context(over)).map((c) => c.label);
    expect(labels({ previewOn: true, focusModeOn: true, typewriterOn: true })).toEqual(
      expect.arrayContaining(['Exit reading view', 'Disable focus mode', 'Disable typewriter']),
    );
    const folder = { connect: () => {}, disconnect: () => {} };
    expect(labels({ folder: { ...folder, connected: false } })).toContain('Connect folder (sync to disk)');
    expect(labels({ folder: { ...folder, connected: true } })).toContain('Disconnect folder');
  });

  it('ends with jumps to the other notes, most recently updated first', () => {
    const a = makeNote({ id: 'a', name: 'A', updatedAt: 1 });
    const b = makeNote({ id: 'b', name: '', updatedAt: 3 });
    const c = makeNote({ id: 'c', name: 'C', updatedAt: 2 });
    const openFile = vi.fn();
    const list = buildCommands(context({ activeFile: a, files: [a, b, c], openFile }));
    expect(list.slice(-2).map((i) => [i.id, i.label, i.group])).toEqual([
      ['go:b', '→ Untitled', 'go'],
      ['go:c', '→ C', 'go'],
    ]);
    list[list.length - 1].run();
    expect(openFile).toHaveBeenCalledWith('c');
  });

  it('acts on the active note only when there is one', () => {
    const closeFile = vi.fn();
    const find = (over: Partial<CommandContext>) =>
      buildCommands(context({ closeFile, ...over })).find((c) => c.id === 'close-tab')!;
    find({}).run();
    expect(closeFile).not.toHaveBeenCalled();
    find({ activeFile: makeNote({ id: 'x' }) }).run();
    expect(closeFile).toHaveBeenCalledWith('x');
  });
});

describe('command hints', () => {
  it('are the keys of the shortcut table that run each command here', () => {
    const hints = (inHost: boolean) =>
      Object.fromEntries(
        buildCommands(context({ inHost, openAsk: () => {} }))
          .filter((c) => c.hint)
          .map((c) => [c.id, c.hint]),
      );
    const keys = (id: string, inHost: boolean) => commandHint(id, inHost)!;
    const both = {
      settings: keys('settings', false),
      bold: keys('bold', false),
      italic: keys('italic', false),
      reading: keys('reading', false),
      shortcuts: '?',
      library: keys('library', false),
      'ask-notes': keys('ask-notes', false),
    };
    expect(hints(false)).toEqual({ ...both, download: keys('download', false) });
    // Inside the host Mod+S saves instead of downloading, and Mod+N and Mod+W are the app's.
    expect(hints(true)).toEqual({ ...both, new: keys('new', true), 'close-tab': keys('close-tab', true) });
    expect(hints(true).new).toMatch(/^(Ctrl\+|⌘)N$/);
  });
});
