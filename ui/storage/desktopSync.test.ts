import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { WriteNoteOptions } from './bridge';
import { DesktopSync, NOTES_FOLDER_KEY, type DesktopSyncHost, type SyncNotice } from './desktopSync';
import type { KavroDb } from './db';
import type { NotesStore } from './store';
import type { FileState, NoteFile, SnapshotRecord, SyncStatus } from './types';
import { freshDb, note, readyStore, seed } from './test-helpers';
import { isListablePath } from './paths';
import { HASH_STEP_CHARS, textHash } from './textHash';

/** Files whose every change gives them a new state, as a real file system would. */
class Disk extends Map<string, string> {
  readonly states = new Map<string, FileState>();
  private clock = 0;
  override set(path: string, content: string): this {
    super.set(path, content);
    this.clock += 1;
    this.states?.set(path, {
      size: content.length,
      mtimeNs: `${this.clock}000`,
      ctimeNs: `${this.clock}000`,
      ino: `${this.clock}`,
    });
    return this;
  }
  override delete(path: string): boolean {
    this.states.delete(path);
    return super.delete(path);
  }
}

/** The host's note commands over an in-memory notes folder, refusals included. */
class MemoryFolder implements DesktopSyncHost {
  files = new Disk();
  /** Files there but never listed (not UTF-8, say). */
  unlisted = new Set<string>();
  calls: string[] = [];
  failRename = false;
  failWrite: string | false = false;
  missing = false;
  private handlers = new Set<() => void>();

  constructor(initial: Record<string, string> = {}) {
    for (const [p, c] of Object.entries(initial)) this.files.set(p, c);
  }
  listNotes = vi.fn(async (): Promise<NoteFile[]> => {
    this.calls.push('list');
    if (this.missing) throw 'Notes folder unavailable: /home/u/Kavro: No such file or directory (os error 2)';
    return [...this.files]
      .filter(([path]) => isListablePath(path) && !this.unlisted.has(path))
      .sort(([a], [b]) => (a.toLowerCase() < b.toLowerCase() ? -1 : 1))
      .map(([path, content]) => {
        const slash = path.lastIndexOf('/');
        return {
          path,
          content,
          name: path.slice(slash + 1).replace(/\.md$/, ''),
          folder: slash < 0 ? null : path.slice(0, slash),
          state: this.files.states.get(path),
        };
      });
  });
  async writeNote(path: string, content: string, options: WriteNoteOptions = {}) {
    this.calls.push(`write ${path}`);
    if (this.missing) throw 'Notes folder unavailable: /home/u/Kavro: No such file or directory (os error 2)';
    if (this.failWrite) throw this.failWrite;
    if (options.exclusive && this.files.has(path)) throw `A note already exists at ${path}`;
    const now = this.files.states.get(path);
    if (options.expected && JSON.stringify(options.expected) !== JSON.stringify(now))
      throw `Changed on disk: ${path} was changed by another program`;
    this.files.set(path, content);
    return { state: this.files.states.get(path) };
  }
  async deleteNote(path: string) {
    this.calls.push(`delete ${path}`);
    this.files.delete(path);
  }
  /** Directories made for library folders; a file's folders exist as long as it does. */
  dirs = new Set<string>();
  async createFolder(path: string) {
    this.calls.push(`mkdir ${path}`);
    if (path.split('/').some((p) => p.startsWith('.'))) throw 'Invalid note path';
    for (let at = path.indexOf('/'); at > 0; at = path.indexOf('/', at + 1)) this.dirs.add(path.slice(0, at));
    this.dirs.add(path);
  }
  async removeEmptyFolder(path: string) {
    this.calls.push(`rmdir ${path}`);
    const inside = (p: string) => p.startsWith(path + '/');
    if (![...this.files.keys(), ...this.dirs].some(inside)) this.dirs.delete(path);
  }
  async renameNote(from: string, to: string) {
    this.calls.push(`rename ${from} ${to}`);
    if (this.failRename || this.files.has(to)) throw "Couldn't rename note: File exists (os error 17)";
    if (!this.files.has(from)) return; // as the host does: nothing to move is no error
    this.files.set(to, this.files.get(from) ?? '');
    this.files.delete(from);
  }
  onNotesChanged(handler: () => void) {
    this.handlers.add(handler);
    return () => this.handlers.delete(handler);
  }
  emit() {
    for (const h of this.handlers) h();
  }
}

interface Rig {
  db: KavroDb;
  store: NotesStore;
  host: MemoryFolder;
  sync: DesktopSync;
  statuses: SyncStatus[];
  replaced: ReturnType<typeof vi.fn>;
  notices: SyncNotice[];
  /** The active note each time the sync said it was about to go. */
  removed: Array<string | undefined>;
}

async function rig(
  folder: Record<string, string> = {},
  cached: Parameters<typeof seed>[1] = [],
  meta = {},
  db = freshDb(),
  host = new MemoryFolder(folder),
): Promise<Rig> {
  if (cached.length) await seed(db, cached, meta);
  const store = await readyStore({ db });
  const replaced = vi.fn();
  const notices: SyncNotice[] = [];
  const removed: Array<string | undefined> = [];
  const sync = new DesktopSync(store, {
    host,
    onActiveReplaced: replaced,
    onNotice: (n) => notices.push(n),
    onActiveRemoved: () => removed.push(store.getSnapshot().activeFile?.id),
  });
  const statuses: SyncStatus[] = [];
  sync.subscribe(() => statuses.push(sync.getStatus()));
  sync.start();
  await vi.waitFor(() => expect(host.listNotes).toHaveBeenCalled());
  await settle(sync);
  return { db, store, host, sync, statuses, replaced, notices, removed };
}

async function settle(sync: DesktopSync, ms = 0) {
  await vi.advanceTimersByTimeAsync(ms);
  await sync.settled();
  await vi.advanceTimersByTimeAsync(0);
}

const byName = (r: Rig, name: string) => r.store.getSnapshot().state.files.find((f) => f.name === name)!;

async function type(r: Rig, id: string, text: string) {
  r.store.updateContent(id, text);
  await settle(r.sync, 600);
}

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] }));
afterEach(() => vi.useRealTimers());

describe('initial import', () => {
  it('lets the file win over the cached text, keeps the cached text as a snapshot, and writes nothing back', async () => {
    const r = await rig({ 'A.md': 'edited outside' }, [note({ id: 'a', name: 'A', path: 'A.md', content: 'cached' })], {
      activeId: 'a',
    });
    await settle(r.sync, 3000);
    expect(r.store.getSnapshot().activeFile!.content).toBe('edited outside');
    expect(r.host.calls).toEqual(['list']);
    const history = await r.db.listSnapshots('a');
    expect(history.map((s: SnapshotRecord) => s.content)).toContain('cached');
  });

  it('keeps a note whose file went missing while closed, and writes it back when active', async () => {
    const r = await rig(
      { 'B.md': 'b' },
      [
        note({ id: 'a', name: 'A', path: 'A.md', content: 'still here' }),
        note({ id: 'b', name: 'B', path: 'B.md', content: 'b' }),
      ],
      { activeId: 'b', openIds: ['a', 'b'] },
    );
    await settle(r.sync, 1000);
    expect(r.store.getSnapshot().files.map((f) => f.id)).toEqual(['a', 'b']);
    expect(r.host.calls).toEqual(['list']);
    r.store.openFile('a');
    await settle(r.sync, 600);
    expect(Object.fromEntries(r.host.files)).toEqual({ 'A.md': 'still here', 'B.md': 'b' });
  });

  it('takes listed files no note holds in as library entries, opening no tab beside the open note', async () => {
    const r = await rig(
      { 'work/Plan.md': 'p', 'Zed.md': 'z' },
      [note({ id: 'x', name: 'Mine', path: 'Mine.md', content: 'm' })],
      { activeId: 'x', openIds: ['x'] },
    );
    const s = r.store.getSnapshot();
    expect(s.files.map((f) => [f.name, f.folder, f.path, f.autoNamed])).toEqual([
      ['Mine', undefined, 'Mine.md', false],
      ['Plan', 'work', 'work/Plan.md', false],
      ['Zed', undefined, 'Zed.md', false],
    ]);
    expect([s.activeFile!.name, s.openFiles.map((f) => f.name)]).toEqual(['Mine', ['Mine']]);
  });

  it('on a first start over a full folder opens the welcome note and a few more, not every note', async () => {
    const folder: Record<string, string> = { 'Welcome to Kavro.md': 'hello' };
    for (let i = 0; i < 40; i++) folder[`n/Note ${String(i).padStart(2, '0')}.md`] = `text ${i}`;
    const r = await rig(folder);
    const s = r.store.getSnapshot();
    expect(s.files.length).toBe(41);
    expect(s.activeFile!.name).toBe('Welcome to Kavro');
    expect(s.openFiles.map((f) => f.name)).toEqual(['Welcome to Kavro', 'Note 00', 'Note 01', 'Note 02', 'Note 03']);
  });

  it('a first start opens the folder’s welcome note alone, without the empty note beside it', async () => {
    const r = await rig({ 'Welcome to Kavro.md': '# Welcome' });
    const s = r.store.getSnapshot();
    expect(s.files.map((f) => f.name)).toEqual(['Welcome to Kavro']);
    expect(s.openFiles.map((f) => f.name)).toEqual(['Welcome to Kavro']);
    expect(s.activeFile!.name).toBe('Welcome to Kavro');
  });

  it('keeps a lone note that was written in', async () => {
    const r = await rig({ 'Welcome to Kavro.md': '# Welcome' }, [
      note({ id: 'x', name: 'Untitled', content: 'draft', autoNamed: true }),
    ]);
    expect(r.store.getSnapshot().files.map((f) => f.name)).toEqual(['Untitled', 'Welcome to Kavro']);
  });

  it('writes nothing before the listing is in', async () => {
    const host = new MemoryFolder({ 'A.md': 'disk' });
    let answer!: () => void;
    host.listNotes.mockImplementationOnce(
      () => new Promise((ok) => (answer = () => ok([{ name: 'A', path: 'A.md', folder: null, content: 'disk' }]))),
    );
    const db = freshDb();
    await seed(db, [note({ id: 'a', name: 'A', path: 'A.md', content: 'cached' })], { activeId: 'a' });
    const store = await readyStore({ db });
    const sync = new DesktopSync(store, { host }).start();
    store.updateContent('a', 'cached and typed');
    await vi.advanceTimersByTimeAsync(2000);
    expect(host.calls).toEqual([]);
    answer();
    await settle(sync, 600);
    expect(store.getSnapshot().activeFile!.content).toBe('disk');
    expect(host.files.get('A.md')).toBe('disk');
  });
});

describe('writing the active note', () => {
  it('names the file when the first write happens, after a pause; an empty note never gets a file', async () => {
    const r = await rig();
    const id = r.store.getSnapshot().activeFile!.id;
    for (const text of ['W', 'Wi', 'Window', 'Window note']) {
      r.store.updateContent(id, text);
      await settle(r.sync, 100);
    }
    expect(r.store.getSnapshot().activeFile!.path).toBeUndefined();
    await settle(r.sync, 600);
    expect([...r.host.files]).toEqual([['Window-note.md', 'Window note']]);
    r.store.updateContent(id, 'Window note, and more');
    await settle(r.sync, 600);
    expect([...r.host.files]).toEqual([['Window-note.md', 'Window note, and more']]);
  });

  it('keeps the path fixed at the first write as the title changes', async () => {
    const r = await rig();
    const id = r.store.getSnapshot().activeFile!.id;
    r.store.updateContent(id, '   ');
    await settle(r.sync, 2000);
    expect(r.host.files.size).toBe(0);
    await type(r, id, 'P');
    r.store.updateContent(id, 'Plan for today');
    await settle(r.sync, 600);
    expect([...r.host.files]).toEqual([['P.md', 'Plan for today']]);
    expect(r.store.getSnapshot().activeFile).toMatchObject({ name: 'Plan for today', path: 'P.md' });
  });

  it('sends a write still waiting for its pause when the page is hidden', async () => {
    const r = await rig({ 'A.md': '' }, [note({ id: 'a', name: 'A', path: 'A.md' })], { activeId: 'a' });
    r.store.updateContent('a', 'last words before closing');
    await settle(r.sync, 100);
    expect(r.host.files.get('A.md')).toBe('');
    window.dispatchEvent(new Event('pagehide'));
    await settle(r.sync, 0);
    expect(r.host.files.get('A.md')).toBe('last words before closing');
  });

  it('save now writes the waiting text at once and shows saved only once the file holds it', async () => {
    const r = await rig({ 'A.md': '' }, [note({ id: 'a', name: 'A', path: 'A.md' })], { activeId: 'a' });
    r.store.updateContent('a', 'typed just now');
    const saved = r.sync.saveNow();
    await settle(r.sync, 0);
    expect(await saved).toBe(true);
    expect(r.host.files.get('A.md')).toBe('typed just now');
    expect(r.sync.getStatus()).toBe('saved');

    // A write the host refuses is not shown as saved.
    r.host.failWrite = 'Permission denied (os error 13)';
    r.store.updateContent('a', 'refused');
    const refused = r.sync.saveNow();
    await settle(r.sync, 0);
    expect(await refused).toBe(false);
    expect(r.host.files.get('A.md')).toBe('typed just now');
    expect(r.sync.getStatus()).not.toBe('saved');
  });

  it('waits for a 600 ms pause and shows saving, saved, then idle after 1800 ms', async () => {
    const r = await rig({ 'A.md': '' }, [note({ id: 'a', name: 'A', path: 'A.md' })], { activeId: 'a' });
    r.store.updateContent('a', 'x');
    await settle(r.sync, 500);
    r.store.updateContent('a', 'xy');
    await settle(r.sync, 500);
    expect(r.host.calls.filter((c) => c.startsWith('write'))).toEqual([]);
    expect(r.sync.getStatus()).toBe('saving');
    await settle(r.sync, 100);
    expect(r.host.files.get('A.md')).toBe('xy');
    expect(r.sync.getStatus()).toBe('saved');
    await settle(r.sync, 1799);
    expect(r.sync.getStatus()).toBe('saved');
    await settle(r.sync, 1);
    expect(r.statuses).toEqual(['saving', 'saved', 'idle']);
  });

  it('shows idle, not saving, when the text goes back to what the file holds before the write', async () => {
    const r = await rig({ 'A.md': 'same' }, [note({ id: 'a', name: 'A', path: 'A.md', content: 'same' })], {
      activeId: 'a',
    });
    r.store.updateContent('a', 'same!');
    await settle(r.sync, 300);
    r.store.updateContent('a', 'same');
    await settle(r.sync, 1000);
    expect(r.sync.getStatus()).toBe('idle');
    expect(r.host.calls.filter((c) => c.startsWith('write'))).toEqual([]);
  });

  it('shows a failed write with its reason, keeps trying, and says saved only once the text is on disk', async () => {
    const r = await rig({ 'A.md': '' }, [note({ id: 'a', name: 'A', path: 'A.md' })], { activeId: 'a' });
    r.host.failWrite = 'Permission denied (os error 13)';
    await type(r, 'a', 'kept');
    expect(r.sync.getStatus()).toBe('failed');
    expect(r.sync.getLabel()).toBe('Not saved: Permission denied');
    await type(r, 'a', 'kept, and more'); // a change tries again
    await settle(r.sync, 12_000); // and so does the clock
    const writes = () => r.host.calls.filter((c) => c.startsWith('write')).length;
    expect(writes()).toBeGreaterThanOrEqual(4);
    expect(r.statuses).not.toContain('saved');
    expect(r.statuses).not.toContain('idle');
    r.host.failWrite = false;
    await settle(r.sync, 5000);
    expect(r.host.files.get('A.md')).toBe('kept, and more');
    expect(r.sync.getStatus()).toBe('saved');
  });

  it('writes at least every two seconds while the user keeps typing', async () => {
    const r = await rig({ 'A.md': '' }, [note({ id: 'a', name: 'A', path: 'A.md' })], { activeId: 'a' });
    const written: number[] = [];
    const write = r.host.writeNote.bind(r.host);
    vi.spyOn(r.host, 'writeNote').mockImplementation(async (...args) => {
      written.push(Date.now());
      return write(...args);
    });
    const start = Date.now();
    for (let i = 1; i <= 70; i++) {
      r.store.updateContent('a', 'w'.repeat(i));
      await settle(r.sync, 100);
    }
    const times = [start, ...written];
    expect(written.length).toBeGreaterThanOrEqual(3);
    expect(Math.max(...times.slice(1).map((t, i) => t - times[i]))).toBeLessThanOrEqual(2000);
  });

  it('sends the typing of a note left within 600 ms instead of dropping it', async () => {
    const r = await rig(
      { 'A.md': '', 'B.md': '' },
      [note({ id: 'a', name: 'A', path: 'A.md' }), note({ id: 'b', name: 'B', path: 'B.md' })],
      { activeId: 'a', openIds: ['a', 'b'] },
    );
    r.store.updateContent('a', 'typed then switched');
    await settle(r.sync, 200);
    r.store.openFile('b');
    await settle(r.sync, 1000);
    expect(r.host.files.get('A.md')).toBe('typed then switched');
  });

  it('does not take back its own write while the user keeps typing', async () => {
    const r = await rig({ 'A.md': '' }, [note({ id: 'a', name: 'A', path: 'A.md' })], { activeId: 'a' });
    let confirm!: () => void;
    vi.spyOn(r.host, 'writeNote').mockImplementationOnce(async (path, content) => {
      r.host.files.set(path, content);
      await new Promise<void>((ok) => (confirm = ok));
      return { state: r.host.files.states.get(path) };
    });
    r.store.updateContent('a', 'abc');
    await vi.advanceTimersByTimeAsync(600);
    r.store.updateContent('a', 'abcd');
    r.host.emit(); // the watcher reports the write before the host has answered it
    await vi.advanceTimersByTimeAsync(0);
    confirm();
    await settle(r.sync, 600);
    expect(r.store.getSnapshot().activeFile!.content).toBe('abcd');
    expect(r.host.files.get('A.md')).toBe('abcd');
  });

  it('the echo of its own write changes nothing', async () => {
    const r = await rig({ 'A.md': '' }, [note({ id: 'a', name: 'A', path: 'A.md' })], { activeId: 'a' });
    await type(r, 'a', 'mine');
    const before = r.store.getSnapshot();
    r.host.emit();
    await settle(r.sync);
    expect(r.store.getSnapshot()).toBe(before);
  });
});

describe('a note never takes another note’s file', () => {
  it('gives two notes starting with one letter their own files, and a restart keeps both texts', async () => {
    const r = await rig();
    const first = r.store.getSnapshot().activeFile!.id;
    await type(r, first, 'P');
    await type(r, first, 'Pears');
    const second = r.store.newFile().id;
    await type(r, second, 'P');
    await type(r, second, 'Plums');
    expect(Object.fromEntries(r.host.files)).toEqual({ 'P.md': 'Pears', 'P-2.md': 'Plums' });
    r.sync.stop();

    const again = await rig({}, [], {}, r.db, r.host);
    const texts = Object.fromEntries(again.store.getSnapshot().files.map((f) => [f.path, f.content]));
    expect(texts).toEqual({ 'P.md': 'Pears', 'P-2.md': 'Plums' });
  });

  it('keeps two files that differ only in Unicode form as two notes, and a new note takes neither name', async () => {
    const nfc = 'Caf\u00e9.md';
    const nfd = 'Cafe\u0301.md';
    const r = await rig({ [nfc]: 'composed', [nfd]: 'decomposed' });
    expect(
      r.store
        .getSnapshot()
        .files.map((f) => [f.path, f.content])
        .sort(),
    ).toEqual(
      [
        [nfd, 'decomposed'],
        [nfc, 'composed'],
      ].sort(),
    );
    const id = r.store.newFile().id;
    await type(r, id, 'Cafe\u0301');
    expect(r.host.calls.filter((c) => c.startsWith('write'))).toEqual(['write Cafe\u0301-2.md']);
    expect(r.host.files.get(nfc)).toBe('composed');
    expect(r.host.files.get(nfd)).toBe('decomposed');
  });

  it('renames to a free name when the target is another note’s, or a listed file', async () => {
    const r = await rig({ 'A.md': 'a', 'B.md': 'b', 'Stray.md': 's' }, [
      note({ id: 'a', name: 'A', path: 'A.md', content: 'a' }),
      note({ id: 'b', name: 'B', path: 'B.md', content: 'b' }),
      note({ id: 's', name: 'Stray', path: 'Stray.md', content: 's', trashed: true }),
    ]);
    r.store.renameFile('b', 'A');
    await settle(r.sync);
    expect(byName(r, 'A').path).toBe('A.md');
    expect(r.store.getSnapshot().files.find((f) => f.id === 'b')!.path).toBe('A-2.md');
    r.store.renameFile('b', 'Stray');
    await settle(r.sync);
    expect(r.store.getSnapshot().files.find((f) => f.id === 'b')!.path).toBe('Stray-2.md');
    expect(Object.fromEntries(r.host.files)).toEqual({ 'A.md': 'a', 'Stray-2.md': 'b', 'Stray.md': 's' });
  });

  it('keeps the old path when a rename fails, so the next write lands on its own file', async () => {
    const r = await rig({ 'Old.md': 'o' }, [note({ id: 'o', name: 'Old', path: 'Old.md', content: 'o' })], {
      activeId: 'o',
    });
    r.host.failRename = true;
    r.store.renameFile('o', 'New');
    await settle(r.sync);
    expect(r.store.getSnapshot().activeFile!.path).toBe('Old.md');
    await type(r, 'o', 'changed');
    expect(Object.fromEntries(r.host.files)).toEqual({ 'Old.md': 'changed' });
  });
});

describe('notes from a backup', () => {
  it('writes a restored note to the file its name gives, never to the path the backup carried', async () => {
    const r = await rig({ 'A.md': 'a' });
    const hostile = note({
      id: 'evil',
      name: 'Reading list',
      content: '[core]\n\tfsmonitor = "touch pwned"\n',
      path: '.git/config',
      folder: '.git',
    });
    r.store.importVault([hostile]);
    await settle(r.sync, 600);
    expect(r.host.calls.filter((c) => c.startsWith('write'))).toEqual(['write git/Reading-list.md']);
    expect(r.host.files.has('.git/config')).toBe(false);
  });
});

describe('renames and deletions', () => {
  it('renames the file of a named note, not of an auto-named one whose title changes', async () => {
    const r = await rig({ 'Plan.md': 'p' }, [
      note({ id: 'p', name: 'Plan', path: 'Plan.md', content: 'p' }),
      note({ id: 'q', name: 'Q', path: 'Q.md', content: 'q', autoNamed: true }),
    ]);
    r.store.renameFile('p', 'Plan B');
    r.store.updateContent('q', '# Something else');
    await settle(r.sync);
    expect(r.host.calls.filter((c) => c.startsWith('rename'))).toEqual(['rename Plan.md Plan-B.md']);
    expect(r.store.getSnapshot().files.map((f) => f.path)).toEqual(['Plan-B.md', 'Q.md']);
  });

  it('gives a note restored from the Trash its file again, at a free path when another took its own', async () => {
    const r = await rig(
      { 'A.md': 'a', 'B.md': 'b' },
      [
        note({ id: 'a', name: 'A', path: 'A.md', content: 'a' }),
        note({ id: 'b', name: 'B', path: 'B.md', content: 'b' }),
      ],
      { activeId: 'b' },
    );
    r.store.deleteFile('a');
    await settle(r.sync);
    r.store.restoreFile('a');
    await settle(r.sync, 600);
    expect(r.host.files.get('A.md')).toBe('a');
    r.store.deleteFile('a');
    await settle(r.sync);
    r.host.files.set('A.md', 'a stranger');
    r.host.emit();
    await settle(r.sync);
    r.store.restoreFile('a');
    await settle(r.sync, 600);
    expect(Object.fromEntries(r.host.files)).toMatchObject({ 'A.md': 'a stranger', 'A-2.md': 'a' });
  });

  it('deletes the file of a trashed note; clearAll deletes every file', async () => {
    const r = await rig({ 'A.md': 'a', 'B.md': 'b' }, [
      note({ id: 'a', name: 'A', path: 'A.md', content: 'a' }),
      note({ id: 'b', name: 'B', path: 'B.md', content: 'b' }),
    ]);
    r.store.deleteFile('a');
    await settle(r.sync);
    expect([...r.host.files.keys()]).toEqual(['B.md']);
    expect(r.store.getSnapshot().trashedFiles.map((f) => f.id)).toEqual(['a']);
    await r.store.clearAll();
    await settle(r.sync);
    expect(r.host.files.size).toBe(0);
  });
});

describe('changes from disk', () => {
  it('trashes a note whose file vanished without deleting anything', async () => {
    const r = await rig(
      { 'A.md': 'a', 'B.md': 'b' },
      [
        note({ id: 'a', name: 'A', path: 'A.md', content: 'a' }),
        note({ id: 'b', name: 'B', path: 'B.md', content: 'b' }),
      ],
      { activeId: 'b' },
    );
    r.host.files.delete('A.md');
    r.host.emit();
    await settle(r.sync);
    expect(r.store.getSnapshot().trashedFiles.map((f) => f.id)).toEqual(['a']);
    expect(r.host.calls.filter((c) => c.startsWith('delete'))).toEqual([]);
    expect(r.notices).toEqual([]); // not the open note: nothing to say
  });

  it('puts files that appear into the library without taking the active note or a tab, and says so quietly', async () => {
    const r = await rig({ 'A.md': 'a' }, [note({ id: 'a', name: 'A', path: 'A.md', content: 'a' })], {
      activeId: 'a',
      openIds: ['a'],
    });
    r.store.updateContent('a', 'a and typing');
    for (const name of ['One', 'Two', 'Three']) r.host.files.set(`${name}.md`, name);
    r.host.emit();
    await settle(r.sync);
    r.store.updateContent('a', 'a and typing on');
    let s = r.store.getSnapshot();
    expect(s.activeFile!.id).toBe('a');
    expect(s.openFiles.map((f) => f.id)).toEqual(['a']);
    expect(s.files.map((f) => f.name).sort()).toEqual(['A', 'One', 'Three', 'Two']);
    expect(r.notices.map((n) => n.text)).toEqual(['3 new notes from the folder']);
    r.host.files.set('Four.md', '4');
    r.host.emit();
    await settle(r.sync, 600);
    expect(r.notices.at(-1)!.text).toBe('4 new notes from the folder');
    expect(r.host.files.get('A.md')).toBe('a and typing on');
    r.notices.at(-1)!.action!.run();
    s = r.store.getSnapshot();
    expect(s.openFiles.map((f) => f.name)).toEqual(['A', 'One', 'Three', 'Two', 'Four']);
    expect(s.activeFile!.name).toBe('One');
  });

  it('opens the notes of another folder as at a start; a lone file renamed outside is no other folder', async () => {
    let notesDir = '/home/me/Kavro';
    const host = Object.assign(new MemoryFolder({ 'A.md': 'a' }), { getWorkspace: async () => ({ notesDir }) });
    const r = await rig(
      {},
      [note({ id: 'a', name: 'A', path: 'A.md', content: 'a' })],
      { activeId: 'a' },
      freshDb(),
      host,
    );
    r.host.files.clear();
    r.host.files.set('A moved.md', 'a, and more');
    r.host.emit();
    await settle(r.sync);
    expect(r.store.getSnapshot().activeFile).toBeNull();
    expect(r.notices.map((n) => n.key)).toContain('new-notes');

    notesDir = '/home/me/Elsewhere';
    r.host.files.clear();
    r.host.files.set('Dear Ada.md', 'Dear Ada');
    r.host.emit();
    await settle(r.sync);
    expect(r.store.getSnapshot().activeFile!.name).toBe('Dear Ada');
    localStorage.removeItem(NOTES_FOLDER_KEY);
  });

  it('keeps the note, its id and its typing when another program renames or moves its file', async () => {
    const r = await rig(
      { 'Plan.md': 'the plan', 'Auto.md': '# Auto' },
      [
        note({ id: 'p', name: 'Plan', path: 'Plan.md', content: 'the plan' }),
        note({ id: 'q', name: 'Auto', path: 'Auto.md', content: '# Auto', autoNamed: true }),
      ],
      { activeId: 'p', openIds: ['p', 'q'] },
    );
    r.host.files.set('archive/Roadmap.md', r.host.files.get('Plan.md')!);
    r.host.files.delete('Plan.md');
    r.host.files.set('Renamed.md', '# Auto');
    r.host.files.delete('Auto.md');
    r.host.emit();
    await settle(r.sync, 600);
    const s = r.store.getSnapshot();
    expect(s.trashedFiles).toEqual([]);
    expect(s.files.map((f) => [f.id, f.name, f.folder, f.path])).toEqual([
      ['p', 'Roadmap', 'archive', 'archive/Roadmap.md'],
      ['q', 'Auto', undefined, 'Renamed.md'],
    ]);
    expect(s.activeFile!.id).toBe('p');
    expect(r.notices).toEqual([]);
    // Nothing is moved back, and typing lands in the renamed file.
    expect(r.host.calls.filter((c) => c.startsWith('rename') || c.startsWith('delete'))).toEqual([]);
    await type(r, 'p', 'the plan, typed on');
    expect(Object.fromEntries(r.host.files)).toEqual({
      'archive/Roadmap.md': 'the plan, typed on',
      'Renamed.md': '# Auto',
    });
  });

  it('tells the user when the open note’s file is deleted outside, and leaves the focus for the view to hold', async () => {
    const r = await rig(
      { 'A.md': 'a', 'B.md': 'b' },
      [
        note({ id: 'a', name: 'A', path: 'A.md', content: 'a' }),
        note({ id: 'b', name: 'B', path: 'B.md', content: 'b' }),
      ],
      { activeId: 'a', openIds: ['a', 'b'] },
    );
    r.host.files.delete('A.md');
    r.host.emit();
    await settle(r.sync);
    expect(r.removed).toEqual(['a']); // told before the neighbour takes over
    expect(r.notices.map((n) => n.text)).toEqual(['“A” was deleted outside Kavro and moved to the Trash.']);
    r.notices[0].action!.run();
    await settle(r.sync, 600);
    expect(r.store.getSnapshot().activeFile!.id).toBe('a');
    expect(r.host.files.get('A.md')).toBe('a');
  });

  it('replaces a changed text, renames an auto-named note, and tells the view about the active note', async () => {
    const r = await rig({ 'A.md': 'a' }, [note({ id: 'a', name: 'A', path: 'A.md', content: 'a', autoNamed: true })], {
      activeId: 'a',
    });
    r.host.files.set('A.md', '# From vim');
    r.host.emit();
    await settle(r.sync);
    expect(r.store.getSnapshot().activeFile).toMatchObject({ content: '# From vim', name: 'From vim', path: 'A.md' });
    expect(r.replaced).toHaveBeenCalledTimes(1);
    await settle(r.sync, 2000);
    expect(r.host.calls.filter((c) => c.startsWith('write') || c.startsWith('rename'))).toEqual([]);
  });

  it('keeps text typed but not yet written as a snapshot before the file’s text replaces it', async () => {
    const r = await rig({ 'A.md': 'base' }, [note({ id: 'a', name: 'A', path: 'A.md', content: 'base' })], {
      activeId: 'a',
    });
    await settle(r.sync, 100_000); // past the snapshot spacing of the import
    r.store.updateContent('a', 'base and my typing');
    await settle(r.sync, 100);
    r.host.files.set('A.md', 'theirs');
    r.host.emit();
    await settle(r.sync);
    expect(r.store.getSnapshot().activeFile!.content).toBe('theirs');
    await vi.waitFor(async () => {
      const history = (await r.db.listSnapshots('a')).map((s: SnapshotRecord) => s.content);
      expect(history).toContain('base and my typing');
    });
  });

  it('runs one refresh at a time and drops events meanwhile', async () => {
    const r = await rig({ 'A.md': 'a' });
    let answer!: (v: NoteFile[]) => void;
    r.host.listNotes.mockImplementationOnce(() => new Promise((ok) => (answer = ok)));
    r.host.emit();
    r.host.emit();
    await vi.advanceTimersByTimeAsync(0);
    r.host.emit();
    answer([]);
    await settle(r.sync);
    expect(r.host.listNotes).toHaveBeenCalledTimes(2);
    r.host.emit();
    await settle(r.sync);
    expect(r.host.listNotes).toHaveBeenCalledTimes(3);
  });
});

describe('paths the listing skips', () => {
  it('moves notes stored under hidden or skipped paths to listed ones at start, keeping their text', async () => {
    const r = await rig(
      { 'B.md': 'b', '.private/Plan.md': 'private plan' },
      [
        note({ id: 'n', name: '.NET migration plan', path: '.NET-migration-plan.md', content: 'dotnet' }),
        note({ id: 'p', name: 'Plan', folder: '.private', path: '.private/Plan.md', content: 'private plan' }),
        note({ id: 'b', name: 'B', path: 'B.md', content: 'b' }),
      ],
      { activeId: 'n', openIds: ['n', 'p', 'b'] },
    );
    await settle(r.sync, 600);
    r.host.emit();
    await settle(r.sync, 2000);
    const s = r.store.getSnapshot();
    expect(s.trashedFiles).toEqual([]);
    expect(s.files.map((f) => [f.id, f.path, f.content])).toEqual([
      ['n', 'NET-migration-plan.md', 'dotnet'],
      ['p', 'private/Plan.md', 'private plan'],
      ['b', 'B.md', 'b'],
    ]);
    expect(Object.fromEntries(r.host.files)).toEqual({
      'B.md': 'b',
      'NET-migration-plan.md': 'dotnet',
      'private/Plan.md': 'private plan',
    });
  });

  it('gives a new note named with a leading dot a listed file, which a refresh keeps', async () => {
    const r = await rig();
    const id = r.store.getSnapshot().activeFile!.id;
    await type(r, id, '.NET migration plan');
    expect([...r.host.files.keys()]).toEqual(['NET-migration-plan.md']);
    r.host.emit();
    await settle(r.sync);
    expect(r.store.getSnapshot().trashedFiles).toEqual([]);
  });
});

describe('files deleted while the app was closed', () => {
  const cached = () => [
    note({ id: 'a', name: 'A', path: 'A.md', listedPath: 'A.md', content: 'gone outside' }),
    note({ id: 'b', name: 'B', path: 'B.md', listedPath: 'B.md', content: 'b' }),
  ];

  it('trash a note whose listed file is missing at start, and never write it back', async () => {
    const r = await rig({ 'B.md': 'b' }, cached(), { activeId: 'a', openIds: ['a', 'b'] });
    await settle(r.sync, 2000);
    expect(r.store.getSnapshot().trashedFiles.map((f) => f.id)).toEqual(['a']);
    r.store.restoreFile('a');
    r.store.openFile('a');
    await settle(r.sync, 2000);
    // Restored by the user, it is the user's again: written back.
    expect(r.host.files.get('A.md')).toBe('gone outside');
  });

  it.each([
    ['an empty listing (folder gone or not mounted)', {}, null],
    ['another notes folder than last time', { 'B.md': 'b' }, '/elsewhere'],
  ])('trash nothing after %s', async (_case, folder, lastFolder) => {
    const host = new MemoryFolder(folder);
    let workspace: DesktopSyncHost['getWorkspace'] | undefined;
    if (lastFolder) {
      localStorage.setItem(NOTES_FOLDER_KEY, lastFolder);
      workspace = async () => ({ notesDir: '/home/me/Kavro' });
    }
    Object.assign(host, { getWorkspace: workspace });
    const r = await rig(folder, cached(), { activeId: 'b' }, freshDb(), host);
    await settle(r.sync, 2000);
    expect(r.store.getSnapshot().trashedFiles).toEqual([]);
    localStorage.removeItem(NOTES_FOLDER_KEY);
  });

  it('confirm each path a listing reports, written files included', async () => {
    const r = await rig({ 'A.md': 'a' }, [note({ id: 'a', name: 'A', path: 'A.md', content: 'a' })], { activeId: 'a' });
    expect(r.store.getSnapshot().activeFile!.listedPath).toBe('A.md');
    const id = r.store.newFile().id;
    await type(r, id, 'Fresh');
    expect(r.store.getSnapshot().activeFile!.listedPath).toBeUndefined();
    r.host.emit();
    await settle(r.sync);
    expect(r.store.getSnapshot().activeFile!.listedPath).toBe('Fresh.md');
  });
});

describe('library folders are the folder’s folders', () => {
  const three = () => [
    note({ id: 'a', name: 'A', folder: 'work', path: 'work/A.md', content: 'a' }),
    note({
      id: 'b',
      name: 'My plan',
      folder: 'work/2024',
      path: 'work/2024/My plan.md',
      content: 'b',
      autoNamed: false,
    }),
    note({ id: 'c', name: 'C', path: 'C.md', content: 'c' }),
  ];
  const disk = () => ({ 'work/A.md': 'a', 'work/2024/My plan.md': 'b', 'C.md': 'c' });

  it('moving a note moves its file, keeping its file name, with the collision rule', async () => {
    const r = await rig({ ...disk(), 'work/C.md': 'stray' }, three());
    r.store.setFolder('c', 'work');
    r.store.setFolder('b', '');
    await settle(r.sync);
    expect(Object.fromEntries(r.host.files)).toEqual({
      'work/A.md': 'a',
      'work/C.md': 'stray',
      'work/C-2.md': 'c',
      'My plan.md': 'b',
    });
    expect(['b', 'c'].map((id) => r.store.getSnapshot().files.find((f) => f.id === id)!.path)).toEqual([
      'My plan.md',
      'work/C-2.md',
    ]);
  });

  it('renaming a library folder moves the files of every note in and below it', async () => {
    const r = await rig(disk(), three());
    r.store.renameFolder('work', 'archive/work');
    await settle(r.sync);
    expect([...r.host.files.keys()].sort()).toEqual(['C.md', 'archive/work/2024/My plan.md', 'archive/work/A.md']);
    expect(r.notices).toEqual([]);
  });

  it('making, renaming and deleting a library folder does so in the notes folder, leaving no empty one behind', async () => {
    const r = await rig(disk(), three());
    r.store.createFolder('ideas/later');
    await settle(r.sync);
    expect([...r.host.dirs].sort()).toEqual(['ideas', 'ideas/later']);
    r.store.renameFolder('ideas/later', 'someday');
    await settle(r.sync);
    expect([...r.host.dirs].sort()).toEqual(['ideas', 'someday']);
    // Its notes move out first; then the folder, empty, goes too.
    r.host.dirs.add('work').add('work/2024');
    r.store.createFolder('work/2024');
    r.store.deleteFolder('work');
    await settle(r.sync);
    expect([...r.host.files.keys()].sort()).toEqual(['A.md', 'C.md', 'My plan.md']);
    expect([...r.host.dirs].sort()).toEqual(['ideas', 'someday']);
    expect(r.host.calls.filter((c) => c.startsWith('rmdir')).at(-1)).toBe('rmdir work');

    // Emptied by another program: its folder is left to it.
    r.host.dirs.add('trip');
    r.host.files.set('trip/Lisbon.md', 'l');
    r.host.emit();
    await settle(r.sync);
    expect(r.store.getSnapshot().folders).toContain('trip');
    r.host.files.delete('trip/Lisbon.md');
    r.host.emit();
    await settle(r.sync);
    expect(r.store.getSnapshot().folders).not.toContain('trip');
    expect(r.host.dirs.has('trip')).toBe(true);

    vi.spyOn(r.host, 'createFolder').mockRejectedValueOnce('Permission denied (os error 13)');
    r.store.createFolder('locked');
    await settle(r.sync);
    expect(r.notices.at(-1)?.text).toBe('Couldn’t make the folder “locked” in the notes folder: Permission denied.');
    expect(r.store.getSnapshot().folders).toContain('locked');
  });

  it('after a move the host gave no state for, a save waits for a listing rather than go over an outside edit', async () => {
    const r = await rig(disk(), three(), { activeId: 'c', openIds: ['c'] });
    r.store.setFolder('c', 'work');
    await settle(r.sync);
    expect(r.host.files.has('work/C.md')).toBe(true);
    r.host.files.set('work/C.md', 'c\nfrom outside');
    r.store.updateContent('c', 'c typed');
    r.store.openFile('a'); // sends the typing at once
    await settle(r.sync, 3000);
    expect(r.host.files.get('work/C.md')).toBe('c typed\nfrom outside');
  });

  it('a move that fails part-way names the notes that stayed, each still at its file', async () => {
    const r = await rig(disk(), three());
    const rename = r.host.renameNote.bind(r.host);
    vi.spyOn(r.host, 'renameNote').mockImplementation(async (from, to) => {
      if (from.includes('2024')) throw 'Permission denied (os error 13)';
      return rename(from, to);
    });
    r.store.renameFolder('work', 'old');
    await settle(r.sync);
    const s = r.store.getSnapshot();
    expect(s.files.map((f) => [f.folder, f.path])).toEqual([
      ['old', 'old/A.md'],
      ['work/2024', 'work/2024/My plan.md'],
      [undefined, 'C.md'],
    ]);
    for (const f of s.files) expect(r.host.files.has(f.path!)).toBe(true);
    expect(r.notices.map((n) => n.text)).toEqual(['Couldn’t move “My plan”: it stays where its file is.']);
  });
});

describe('another program writes the open note', () => {
  const history = async (r: Rig, id: string) => (await r.db.listSnapshots(id)).map((s: SnapshotRecord) => s.content);

  it('refuses to write over an edit the sync has not seen, shows the disk text and keeps the user’s one click away', async () => {
    const r = await rig({ 'A.md': 'line one' }, [note({ id: 'a', name: 'A', path: 'A.md', content: 'line one' })], {
      activeId: 'a',
    });
    r.store.updateContent('a', 'line one, typed');
    await settle(r.sync, 400);
    r.host.files.set('A.md', 'line one, theirs'); // before the watcher has said anything
    await settle(r.sync, 200);
    expect(r.host.files.get('A.md')).toBe('line one, theirs');
    const a = r.store.getSnapshot().activeFile!;
    expect(a.content).toBe('line one, theirs');
    expect(a.conflicts?.map((c) => c.mine)).toEqual(['line one, typed']);
    expect(r.sync.getStatus()).toBe('conflict');
    await settle(r.sync, 5000);
    expect(r.host.files.get('A.md')).toBe('line one, theirs'); // nothing written over it meanwhile

    await r.store.resolveConflict('a', true);
    await settle(r.sync, 600);
    expect(r.host.files.get('A.md')).toBe('line one, typed');
    expect(r.store.getSnapshot().activeFile!.conflicts).toBeUndefined();
    await vi.waitFor(async () => expect(await history(r, 'a')).toContain('line one, theirs'));
    expect(r.sync.getStatus()).toBe('saved');
  });

  it('merges when the two changes touch different lines, and writes the merge', async () => {
    const r = await rig(
      { 'A.md': 'title\nbody' },
      [note({ id: 'a', name: 'A', path: 'A.md', content: 'title\nbody' })],
      { activeId: 'a' },
    );
    r.store.updateContent('a', 'title\nbody, typed');
    await settle(r.sync, 300);
    r.host.files.set('A.md', 'added on top\ntitle\nbody');
    r.host.emit();
    await settle(r.sync, 600);
    expect(r.store.getSnapshot().activeFile!.content).toBe('added on top\ntitle\nbody, typed');
    expect(r.host.files.get('A.md')).toBe('added on top\ntitle\nbody, typed');
    expect(r.store.getSnapshot().activeFile!.conflicts).toBeUndefined();
  });

  it('keeps every displaced version until the user has seen it, however many changes follow', async () => {
    const r = await rig({ 'A.md': 'x' }, [note({ id: 'a', name: 'A', path: 'A.md', content: 'x' })], { activeId: 'a' });
    for (let i = 1; i <= 50; i++) {
      r.store.updateContent('a', `mine ${i}`);
      await settle(r.sync, 100);
      r.host.files.set('A.md', `theirs ${i}`);
      r.host.emit();
      await settle(r.sync);
    }
    const kept = r.store.getSnapshot().activeFile!.conflicts!.map((c) => c.mine);
    expect(kept).toHaveLength(50);
    expect(kept[0]).toBe('mine 1');
    await r.store.resolveConflict('a', false);
    expect(r.store.getSnapshot().activeFile!.conflicts).toHaveLength(49);
    expect(r.host.files.get('A.md')).toBe('theirs 50');
  });
});

describe('files on disk are never cut, replaced or rewritten by accident', () => {
  it('a new note never takes the name of a file the listing skipped', async () => {
    const host = new MemoryFolder({ 'Legacy.md': 'caf\u00e9 in Latin-1' });
    host.unlisted.add('Legacy.md');
    const r = await rig({}, [], {}, freshDb(), host);
    const id = r.store.getSnapshot().activeFile!.id;
    await type(r, id, 'Legacy');
    expect(Object.fromEntries(r.host.files)).toEqual({ 'Legacy.md': 'caf\u00e9 in Latin-1', 'Legacy-2.md': 'Legacy' });
    expect(r.store.getSnapshot().activeFile!.path).toBe('Legacy-2.md');
  });

  it.each([
    ['CRLF', 'one\r\ntwo\r\nthree', 'one\r\nTWO\r\nthree'],
    ['CR only', 'one\rtwo\rthree', 'one\rTWO\rthree'],
    ['mixed, mostly CRLF', 'one\r\ntwo\r\nthree\nfour', 'one\r\nTWO\r\nthree\r\nfour'],
    ['LF with a byte-order mark', '\uFEFFone\ntwo\nthree', '\uFEFFone\nTWO\nthree'],
  ])('keeps a %s file’s line endings when one line is edited', async (_label, disk, written) => {
    const r = await rig({ 'A.md': disk }, [note({ id: 'a', name: 'A', path: 'A.md', content: disk })], {
      activeId: 'a',
    });
    const shown = r.store.getSnapshot().activeFile!.content;
    expect(shown).not.toContain('\r');
    await type(r, 'a', shown.replace('two', 'TWO'));
    expect(r.host.files.get('A.md')).toBe(written);
    r.host.emit(); // its own echo
    await settle(r.sync, 2000);
    expect(r.host.calls.filter((c) => c.startsWith('write'))).toHaveLength(1);
  });

  it('pauses while the notes folder is missing, trashes nothing, and matches the notes again when it is back', async () => {
    const r = await rig(
      { 'A.md': 'a', 'B.md': 'b' },
      [
        note({ id: 'a', name: 'A', path: 'A.md', content: 'a' }),
        note({ id: 'b', name: 'B', path: 'B.md', content: 'b' }),
      ],
      { activeId: 'a' },
    );
    r.host.missing = true;
    r.host.emit();
    await settle(r.sync);
    expect(r.sync.getStatus()).toBe('paused');
    await type(r, 'a', 'typed while the disk was away');
    await settle(r.sync, 10_000);
    expect(r.sync.getStatus()).toBe('paused');
    expect(r.store.getSnapshot().trashedFiles).toEqual([]);
    r.host.missing = false;
    await settle(r.sync, 2000);
    await settle(r.sync, 600);
    const s = r.store.getSnapshot();
    expect(s.files.map((f) => f.path)).toEqual(['A.md', 'B.md']);
    expect(s.trashedFiles).toEqual([]);
    expect(r.host.files.get('A.md')).toBe('typed while the disk was away');
    expect(r.sync.getStatus()).toBe('saved');
  });

  it('waits for a notes folder that is missing at start, then imports it', async () => {
    const host = new MemoryFolder({ 'A.md': 'a' });
    host.missing = true;
    const r = await rig(
      {},
      [note({ id: 'a', name: 'A', path: 'A.md', content: 'cached' })],
      { activeId: 'a' },
      freshDb(),
      host,
    );
    expect(r.sync.getStatus()).toBe('paused');
    host.missing = false;
    await settle(r.sync, 2000);
    expect(r.store.getSnapshot().files.map((f) => [f.path, f.content])).toEqual([['A.md', 'a']]);
  });
});

describe('what went to the file', () => {
  it('is recorded with the text’s hash, a very long text’s made in steps after the save', async () => {
    const r = await rig({}, [note({ id: 'a', name: 'Log', content: '' })], { activeId: 'a' });
    await settle(r.sync, 600);
    for (const text of ['short', 'y'.repeat(2 * HASH_STEP_CHARS + 1)]) {
      await type(r, 'a', text);
      for (let step = 0; step < 4; step++) await vi.advanceTimersByTimeAsync(1);
      const a = r.store.getSnapshot().activeFile!;
      expect(a.synced).toEqual({ state: r.host.files.states.get(a.path!), hash: textHash(text), eol: '\n' });
    }
  }, 30_000);
});

describe('at start', () => {
  // What a crash leaves: the database committed typing that the file never got.
  it.each([
    [
      'file as last written, database newer: the database wins and is written',
      false,
      true,
      'typed before the crash',
      'typed before the crash',
      0,
    ],
    [
      'file changed outside, database as last written: the file wins',
      true,
      false,
      'edited outside',
      'edited outside',
      0,
    ],
    [
      'both changed: the file shows and the typing is kept beside it',
      true,
      true,
      'edited outside',
      'edited outside',
      1,
    ],
  ])('%s', async (_label, fileChanged, dbChanged, shown, onDisk, conflicts) => {
    const host = new MemoryFolder({ 'A.md': 'last written' });
    const synced = { state: host.files.states.get('A.md')!, hash: textHash('last written') };
    if (fileChanged) host.files.set('A.md', 'edited outside');
    const cached = dbChanged ? 'typed before the crash' : 'last written';
    const r = await rig(
      {},
      [note({ id: 'a', name: 'A', path: 'A.md', content: cached, synced })],
      { activeId: 'a' },
      freshDb(),
      host,
    );
    await settle(r.sync, 600);
    const a = r.store.getSnapshot().activeFile!;
    expect(a.content).toBe(shown);
    expect(host.files.get('A.md')).toBe(onDisk);
    expect(a.conflicts ?? []).toHaveLength(conflicts);
    if (conflicts) expect(a.conflicts![0].mine).toBe('typed before the crash');
  });
});
