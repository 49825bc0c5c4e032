import { describe, expect, it, vi } from 'vitest';
import { createNotesStore } from '../storage/store';
import {
  capture,
  CLIPBOARD_EMPTY,
  CLIPBOARD_UNREADABLE,
  createShareLink,
  findTodayNote,
  newFromTemplate,
  openShareLink,
  openShareLinkOnce,
  openTodayNote,
  saveChatFromClipboard,
  SHARE_OPEN_FAILED,
  SHARE_OPEN_PASSPHRASE,
} from './notesOps';
import { SHARE_NEEDS_ADDRESS, shareLinkBase } from './shareBase';
import { encodeShareFragment, MAX_SHARED_BYTES, SHARED_TOO_LARGE } from './shareLink';
import { takeOpeningCaret } from '../editor/openingCaret';

async function readyStore() {
  const store = createNotesStore({ channel: null, listenPage: false });
  await store.start();
  return store;
}

const day1 = new Date(2025, 2, 7, 9, 5);
const day2 = new Date(2025, 2, 8, 7, 0);

describe("today's note and captures", () => {
  it('appends captures of one day to one note and starts a new note the next day', async () => {
    const store = await readyStore();
    capture(store, 'first', day1);
    capture(store, 'second', new Date(2025, 2, 7, 14, 30));
    capture(store, 'next day', day2);
    const notes = store.getSnapshot().files.filter((n) => n.name.startsWith('2025-'));
    expect(notes.map((n) => [n.name, n.content])).toEqual([
      ['2025-03-07', '# 2025-03-07\n\n- 09:05 first\n- 14:30 second\n'],
      ['2025-03-08', '# 2025-03-08\n\n- 07:00 next day\n'],
    ]);
    expect(store.getSnapshot().activeFile?.name).toBe('2025-03-08');
  });

  it('adds a line feed before a capture when the note lacks one, and finds the note by exact name only', async () => {
    const store = await readyStore();
    store.newFile({ name: 'Not today', autoNamed: false, content: '2025-03-07' });
    expect(findTodayNote(store, day1)).toBeUndefined();
    const renamed = store.newFile({ content: 'typed' });
    store.renameFile(renamed.id, '2025-03-07');
    capture(store, 'x', day1);
    expect(store.getSnapshot().files.find((n) => n.id === renamed.id)?.content).toBe('typed\n- 09:05 x\n');
    openTodayNote(store, day2);
    expect(store.getSnapshot().activeFile).toMatchObject({
      name: '2025-03-08',
      content: '# 2025-03-08\n\n',
      autoNamed: false,
    });
  });

  it('names a template note by its heading', async () => {
    const store = await readyStore();
    newFromTemplate(store, 'meeting', day1);
    expect(store.getSnapshot().activeFile).toMatchObject({ name: 'Meeting — 2025-03-07', autoNamed: true });
  });

  it.each([
    ['meeting', '# Meeting — 2025-03-07\n\n**Attendees:** '],
    ['daily', '# 2025-03-07\n\n## Focus\n- '],
    ['todo', '# To-do\n\n- [ ] '],
  ] as const)('a %s note opens with the caret where its writing starts', async (id, before) => {
    const store = await readyStore();
    newFromTemplate(store, id, day1);
    const note = store.getSnapshot().activeFile!;
    const caret = takeOpeningCaret(note.id);
    expect(note.content.slice(0, caret)).toBe(before);
    expect(takeOpeningCaret(note.id)).toBeUndefined();
  });

  it("today's new note opens with the caret under its heading", async () => {
    const store = await readyStore();
    openTodayNote(store, day1);
    const note = store.getSnapshot().activeFile!;
    expect(takeOpeningCaret(note.id)).toBe(note.content.length);
  });
});

describe('chat from the clipboard', () => {
  it.each([
    ['unreadable', () => Promise.reject(new Error('denied')), CLIPBOARD_UNREADABLE],
    ['blank', () => Promise.resolve('  \n'), CLIPBOARD_EMPTY],
  ])('alerts when the clipboard is %s', async (_name, readText, message) => {
    const store = await readyStore();
    const alert = vi.fn();
    const before = store.getSnapshot().files.length;
    await saveChatFromClipboard(store, readText, alert);
    expect(alert).toHaveBeenCalledWith(message);
    expect(store.getSnapshot().files.length).toBe(before);
  });

  it('creates a note named by the first question', async () => {
    const store = await readyStore();
    await saveChatFromClipboard(store, async () => 'User: plan a trip\nClaude: sure', vi.fn());
    expect(store.getSnapshot().activeFile).toMatchObject({ name: 'plan a trip', autoNamed: false });
  });
});

describe('opening a share link', () => {
  const dialogsFor = (answers: { passphrase?: string | null; confirm?: boolean } = {}) => ({
    askPassphrase: vi.fn(async () => answers.passphrase ?? null),
    confirm: vi.fn(async () => answers.confirm ?? true),
    alert: vi.fn(),
  });

  it('asks before taking the note in, once, and clears the address', async () => {
    const store = await readyStore();
    history.replaceState(null, '', `/app/?q=1#${await encodeShareFragment('# Shared\n\nhello')}`);
    const dialogs = dialogsFor();
    await openShareLinkOnce(store, dialogs);
    expect(dialogs.confirm).toHaveBeenCalledWith("Open the shared note 'Shared'?");
    expect(store.getSnapshot().activeFile).toMatchObject({ name: 'Shared', content: '# Shared\n\nhello' });
    expect(location.hash + location.search).toBe('');
    expect(dialogs.askPassphrase).not.toHaveBeenCalled();

    history.replaceState(null, '', `/app/#${await encodeShareFragment('again')}`);
    await openShareLinkOnce(store, dialogs);
    expect(store.getSnapshot().files.some((n) => n.content === 'again')).toBe(false);
  });

  // A link inside a note once reloaded the app and planted its note without a word.
  it('adds nothing when the user declines', async () => {
    const store = await readyStore();
    const before = store.getSnapshot().files.length;
    const hash = '#' + (await encodeShareFragment('# Planted\n'));
    expect(await openShareLink(store, hash, dialogsFor({ confirm: false }))).toBe('declined');
    expect(store.getSnapshot().files.length).toBe(before);
  });

  it('asks for the passphrase in the page, then for the note', async () => {
    const store = await readyStore();
    const hash = '#' + (await encodeShareFragment('# Secret plan\n', 'pass phrase'));
    const dialogs = dialogsFor({ passphrase: 'pass phrase' });
    expect(await openShareLink(store, hash, dialogs)).toBe('opened');
    expect(dialogs.askPassphrase).toHaveBeenCalledWith(SHARE_OPEN_PASSPHRASE);
    expect(dialogs.confirm).toHaveBeenCalledWith("Open the shared note 'Secret plan'?");
    expect(store.getSnapshot().activeFile?.content).toBe('# Secret plan\n');
  });

  it('says why a link that unpacks too large is refused', async () => {
    const store = await readyStore();
    const hash = '#' + (await encodeShareFragment('a'.repeat(MAX_SHARED_BYTES + 1)));
    const dialogs = dialogsFor();
    expect(await openShareLink(store, hash, dialogs)).toBe('failed');
    expect(dialogs.alert).toHaveBeenCalledWith(SHARED_TOO_LARGE);
    expect(dialogs.confirm).not.toHaveBeenCalled();
  });
});

describe('a damaged share link', () => {
  it('shows the failure alert and leaves the address', async () => {
    vi.resetModules();
    const ops = await import('./notesOps');
    const store = await readyStore();
    history.replaceState(null, '', '/app/#s=u.bm90Z3ppcA');
    const dialogs = { askPassphrase: vi.fn(), confirm: vi.fn(), alert: vi.fn() };
    await ops.openShareLinkOnce(store, dialogs);
    expect(dialogs.alert).toHaveBeenCalledWith(SHARE_OPEN_FAILED);
    expect(location.hash).toBe('#s=u.bm90Z3ppcA');
  });
});

describe('making a share link', () => {
  it('builds on the page in a browser, on the public address in the desktop app, and on nothing without one', () => {
    const cases: Array<[string, string, string | null]> = [
      ['http://127.0.0.1:5173/app/', '', 'http://127.0.0.1:5173/app/'],
      ['kavro://localhost/app/', 'https://kavro.example/app/', 'https://kavro.example/app/'],
      ['kavro://localhost/app/', '', null],
      ['kavro://localhost/app/', 'kavro://localhost/app/', null],
      ['kavro://localhost/app/', 'not an address', null],
    ];
    for (const [page, base, expected] of cases)
      expect(shareLinkBase(page, base), `${page} with "${base}"`).toBe(expected);
  });

  it('without an address anyone can open, copies nothing and offers the HTML export', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const exportHtml = vi.fn();
    const dialogs = {
      askPassphrase: vi.fn(async () => ''),
      alert: vi.fn(),
      confirm: vi.fn(async () => false),
      offerExport: vi.fn(async () => true),
    };
    await createShareLink('# Plan', dialogs, exportHtml, null);
    expect(dialogs.offerExport).toHaveBeenCalledWith(SHARE_NEEDS_ADDRESS);
    expect(exportHtml).toHaveBeenCalledTimes(1);
    expect(writeText).not.toHaveBeenCalled();
    expect(dialogs.askPassphrase).not.toHaveBeenCalled();

    await createShareLink('# Plan', dialogs, exportHtml, 'https://kavro.example/app/');
    expect(writeText).toHaveBeenCalledWith(expect.stringMatching(/^https:\/\/kavro\.example\/app\/#s=u\./));
    expect(exportHtml).toHaveBeenCalledTimes(1);
  });
});
