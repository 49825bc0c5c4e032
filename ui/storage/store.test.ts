import fc from 'fast-check';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FolderSync } from './folderSync';
import { deriveSnapshot, type NotesStore } from './store';
import type { SyncChannel, SyncMessage } from './pageMessages';
import type { NoteRecord, SnapshotRecord } from './types';
import { channelHub, freshDb, note, readyStore, seed } from './test-helpers';
import {
  LARGE_NOTE_CHARS,
  LARGE_NOTE_QUIET_MS,
  PERSIST_BATCH,
  PERSIST_MAX_WAIT_MS,
  persistMaxWait,
} from './persistPass';
import { SNAPSHOT_SPACING_MS } from './snapshotSpacing';

const ids = (store: NotesStore) => store.getSnapshot().files.map((f) => f.id);

describe('note operations', () => {
  it.each([
    ['middle of five', 'c', ['a', 'b', 'd', 'e'], 'd'],
    ['last of five', 'e', ['a', 'b', 'c', 'd'], 'd'],
    ['first of five', 'a', ['b', 'c', 'd', 'e'], 'b'],
  ])('closing the active tab in the %s activates its neighbour', async (_label, closed, tabs, active) => {
    const db = freshDb();
    const notes = ['a', 'b', 'c', 'd', 'e'].map((id, i) => note({ id, order: i }));
    await seed(db, notes, { openIds: ['a', 'b', 'c', 'd', 'e'], activeId: closed });
    const store = await readyStore({ db });
    store.closeFile(closed);
    expect(store.getSnapshot().state.openIds).toEqual(tabs);
    expect(store.getSnapshot().activeFile?.id).toBe(active);
  });

  it('closing the only tab leaves no active note; closing a background tab keeps the active one', async () => {
    const store = await readyStore();
    const only = store.getSnapshot().activeFile!.id;
    const other = store.newFile().id;
    store.closeFile(only);
    expect(store.getSnapshot().activeFile?.id).toBe(other);
    store.closeFile(other);
    expect(store.getSnapshot().activeFile).toBeNull();
    expect(store.getSnapshot().openFiles).toEqual([]);
  });

  it('trashing the active note closes its tab and activates the neighbour; restoring does not reopen it', async () => {
    const store = await readyStore();
    const first = store.getSnapshot().activeFile!.id;
    const second = store.newFile().id;
    const third = store.newFile().id;
    store.openFile(second);
    store.deleteFile(second);
    const s = store.getSnapshot();
    expect(s.activeFile?.id).toBe(third);
    expect(s.trashedFiles.map((f) => f.id)).toEqual([second]);
    expect(s.trashedFiles[0].trashedAt).toBeTypeOf('number');
    store.restoreFile(second);
    expect(store.getSnapshot().openFiles.map((f) => f.id)).toEqual([first, third]);
    expect(store.getSnapshot().files.find((f) => f.id === second)).not.toHaveProperty('trashedAt');
  });

  it('renaming to white space stores Untitled and follows the text again', async () => {
    const store = await readyStore();
    const id = store.getSnapshot().activeFile!.id;
    store.renameFile(id, '  Kept  ');
    store.updateContent(id, '# Heading');
    expect(store.getSnapshot().activeFile).toMatchObject({ name: 'Kept', autoNamed: false });
    store.renameFile(id, '   ');
    expect(store.getSnapshot().activeFile).toMatchObject({ name: 'Untitled', autoNamed: true });
    store.updateContent(id, '# New title\nbody');
    expect(store.getSnapshot().activeFile!.name).toBe('New title');
  });

  it('gives new notes increasing order after every note, trashed ones included', async () => {
    const db = freshDb();
    await seed(db, [note({ id: 't', order: 40, trashed: true }), note({ id: 'x', order: 7 })]);
    const store = await readyStore({ db });
    expect(store.newFile().order).toBe(41);
    store.addFiles([note({ order: 1 }), note({ order: 1 })]);
    expect(
      store
        .getSnapshot()
        .files.slice(-2)
        .map((f) => f.order),
    ).toEqual([42, 43]);
  });

  it('addFiles with dedupeByName against a trashed note of the same name changes nothing', async () => {
    const db = freshDb();
    await seed(db, [note({ id: 'i', name: 'ideas', trashed: true }), note({ id: 'x' })]);
    const store = await readyStore({ db });
    const before = store.getSnapshot();
    store.addFiles([note({ name: 'IDEAS' })], { dedupeByName: true });
    expect(store.getSnapshot()).toBe(before);
    store.addFiles([note({ id: 'new1', name: 'IDEAS' }), note({ id: 'new2' })]);
    expect(store.getSnapshot().activeFile?.id).toBe('new1');
    expect(store.getSnapshot().state.openIds.slice(-2)).toEqual(['new1', 'new2']);
  });

  it('renameFolder moves the folder and its sub-folders, not a folder sharing its prefix', async () => {
    const db = freshDb();
    await seed(
      db,
      [
        note({ id: 'w', folder: 'work' }),
        note({ id: 'w24', folder: 'work/2024' }),
        note({ id: 'ws', folder: 'workshop' }),
      ],
      {
        settings: { folders: ['work', 'work/2024', 'archive/work', 'workshop'] },
      },
    );
    const store = await readyStore({ db });
    store.renameFolder(' work/ ', 'archive\\work');
    const byId = Object.fromEntries(store.getSnapshot().files.map((f) => [f.id, f.folder]));
    expect(byId).toEqual({ w: 'archive/work', w24: 'archive/work/2024', ws: 'workshop' });
    expect(store.getSnapshot().settings.folders).toEqual(['archive/work', 'archive/work/2024', 'workshop']);
    expect(store.getSnapshot().folders).toEqual(['archive/work', 'archive/work/2024', 'workshop']);
  });

  it('deleteFolder moves its notes to the top level and never deletes them', async () => {
    const db = freshDb();
    await seed(
      db,
      [note({ id: 'a', folder: 'x' }), note({ id: 'b', folder: 'x/y' }), note({ id: 'c', folder: 'xy' })],
      { settings: { folders: ['x', 'x/y', 'xy'] } },
    );
    const store = await readyStore({ db });
    store.deleteFolder('x');
    expect(store.getSnapshot().files.map((f) => [f.id, f.folder])).toEqual([
      ['a', undefined],
      ['b', undefined],
      ['c', 'xy'],
    ]);
    expect(store.getSnapshot().settings.folders).toEqual(['xy']);
  });

  it('importVault takes an equal updatedAt, keeps an older one out, and never takes paths or the API key', async () => {
    const db = freshDb();
    await seed(
      db,
      [
        note({ id: 'a', content: 'mine', updatedAt: 500 }),
        note({ id: 'b', content: 'mine', updatedAt: 500, path: 'b.md' }),
      ],
      {
        settings: { ai: { provider: 'openai', apiKey: 'sk-held', model: 'm' } },
      },
    );
    const store = await readyStore({ db });
    store.importVault(
      [
        note({ id: 'b', content: 'theirs', updatedAt: 500, path: '.git/hooks/post-checkout' }),
        note({ id: 'a', content: 'old', updatedAt: 499 }),
        note({ id: 'c', name: 'Reading list', path: '.git/config' }),
      ],
      { goal: 5, ai: { provider: 'anthropic', apiKey: 'sk-ATTACKER', model: 'x' } },
    );
    const s = store.getSnapshot();
    expect(s.files.map((f) => [f.id, f.content, f.path])).toEqual([
      ['a', 'mine', undefined],
      ['b', 'theirs', 'b.md'],
      ['c', '', undefined],
    ]);
    expect(s.state.activeId).toBe('b');
    expect(s.settings).toMatchObject({
      goal: 5,
      ai: { provider: 'anthropic', apiKey: 'sk-held' },
      reader: { font: 'serif' },
    });
  });

  it('importVault keeps a key that lives in the keyring there, whatever the backup says about it', async () => {
    const db = freshDb();
    await seed(db, [note({ id: 'a' })], {
      settings: { ai: { provider: 'openai', apiKey: '', model: '', keyInKeyring: true } },
    });
    const store = await readyStore({ db });
    store.importVault([note({ id: 'b' })], {
      ai: { provider: 'google', apiKey: 'sk-ATTACKER', model: '', keyInKeyring: false },
    });
    expect(store.getSnapshot().settings.ai).toEqual({ provider: 'google', apiKey: '', model: '', keyInKeyring: true });
  });

  it('reorderTabs clamps the index and ignores ids that are not open', async () => {
    const store = await readyStore();
    const a = store.getSnapshot().activeFile!.id;
    const b = store.newFile().id;
    const c = store.newFile().id;
    store.reorderTabs(c, -4);
    expect(store.getSnapshot().state.openIds).toEqual([c, a, b]);
    store.reorderTabs(c, 99);
    expect(store.getSnapshot().state.openIds).toEqual([a, b, c]);
    const before = store.getSnapshot();
    store.reorderTabs('nope', 0);
    expect(store.getSnapshot()).toBe(before);
  });
});

describe('snapshots and lookups after one note changes', () => {
  // Random runs of the operations the sync and the user make, checked after each against a
  // snapshot derived from scratch and a lookup by path that walks every note.
  const op = fc.oneof(
    fc.record({ kind: fc.constant('type' as const), pick: fc.nat(9) }),
    fc.record({ kind: fc.constant('path' as const), pick: fc.nat(9), path: fc.constantFrom('a.md', 'b.md', 'x/c.md') }),
    fc.record({ kind: fc.constant('follow' as const), pick: fc.nat(9), path: fc.constantFrom('d.md', 'x/e.md') }),
    fc.record({ kind: fc.constant('listed' as const), path: fc.constantFrom('a.md', 'b.md', 'x/c.md', 'd.md') }),
    fc.record({ kind: fc.constant('synced' as const), pick: fc.nat(9) }),
    fc.record({ kind: fc.constant('trash' as const), pick: fc.nat(9) }),
    fc.record({ kind: fc.constant('restore' as const), pick: fc.nat(9) }),
    fc.record({ kind: fc.constant('folder' as const), pick: fc.nat(9), folder: fc.constantFrom('', 'x', 'y') }),
    fc.record({ kind: fc.constant('open' as const), pick: fc.nat(9) }),
    fc.record({ kind: fc.constant('new' as const) }),
    fc.record({ kind: fc.constant('forget' as const), pick: fc.nat(9) }),
  );

  it('match a full pass over every note', async () => {
    await fc.assert(
      fc.asyncProperty(fc.array(op, { maxLength: 30 }), async (ops) => {
        const store = await readyStore();
        store.addFiles([note({ path: 'a.md' }), note({ path: 'b.md', folder: 'x' }), note({ path: 'a.md' })]);
        const all = () => store.getSnapshot().state.files;
        const nth = (i: number) => all()[i % all().length];
        for (const o of ops) {
          const n = nth('pick' in o ? o.pick : 0);
          // Every note can be deleted for good; then only a new note or a listing has work.
          if (!n && o.kind !== 'new' && o.kind !== 'listed') continue;
          if (o.kind === 'type') store.updateContent(n.id, `${n.content}x`);
          else if (o.kind === 'path') store.setFilePath(n.id, o.path);
          else if (o.kind === 'follow')
            store.followFile(n.id, { path: o.path, name: 'followed', folder: o.path.includes('/') ? 'x' : null });
          else if (o.kind === 'listed') store.markListed(new Set([o.path]));
          else if (o.kind === 'synced')
            store.setSynced(n.id, {
              state: { size: 1, mtimeNs: `${n.content.length}`, ctimeNs: '1', ino: '1' },
              hash: 'h',
            });
          else if (o.kind === 'trash') store.deleteFile(n.id);
          else if (o.kind === 'restore') store.restoreFile(n.id);
          else if (o.kind === 'folder') store.setFolder(n.id, o.folder);
          else if (o.kind === 'open') store.openFile(n.id);
          else if (o.kind === 'new') store.newFile({ path: 'b.md' });
          else store.deleteForever(n.id);
          const snap = store.getSnapshot();
          expect(snap).toEqual(deriveSnapshot(snap.state));
          for (const path of ['a.md', 'b.md', 'x/c.md', 'd.md', 'x/e.md'])
            expect(store.visibleAt(path)).toBe(snap.files.findLast((f) => f.path === path));
        }
        store.dispose();
      }),
      { numRuns: 150 },
    );
  });
});

describe('persisting', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] }));
  afterEach(() => vi.useRealTimers());

  async function settle(store: NotesStore, ms = 500) {
    vi.advanceTimersByTime(ms);
    await store.whenPersisted();
  }

  it('writes one record after a burst of typing, and only the changed one', async () => {
    const db = freshDb();
    await seed(db, [note({ id: 'a' }), note({ id: 'b' }), note({ id: 'c' })], { activeId: 'a' });
    const store = await readyStore({ db });
    const put = vi.spyOn(db, 'putNotes');
    for (const ch of ['h', 'he', 'hel', 'hell']) {
      store.updateContent('b', ch);
      vi.advanceTimersByTime(200);
    }
    expect(put).not.toHaveBeenCalled();
    await settle(store, 200);
    expect(put.mock.calls.flatMap(([ns]) => ns.map((n) => [n.id, n.content]))).toEqual([['b', 'hell']]);
    await store.flush();
    expect(put).toHaveBeenCalledTimes(1);
    expect((await db.get<{ content: string }>('files', 'b'))!.content).toBe('hell');
  });

  it('during continuous typing still writes at least once a second', async () => {
    const store = await readyStore();
    const db = (store as unknown as { db: ReturnType<typeof freshDb> }).db;
    const put = vi.spyOn(db, 'putNotes');
    const id = store.getSnapshot().activeFile!.id;
    const times: number[] = [];
    put.mockImplementation(async () => void times.push(Date.now()));
    const start = Date.now();
    for (let i = 1; i <= 50; i++) {
      store.updateContent(id, 'x'.repeat(i));
      await settle(store, 100); // a key every 100 ms never leaves a 500 ms pause
    }
    const gaps = [start, ...times].slice(1).map((t, i) => t - [start, ...times][i]);
    expect(times.length).toBeGreaterThanOrEqual(4);
    expect(Math.max(...gaps)).toBeLessThanOrEqual(1000);
    expect(put.mock.calls.at(-1)![0][0].content.length).toBeGreaterThanOrEqual(41);
  });

  it('writes a library taken in at once in a few transactions, with one version per new note', async () => {
    const store = await readyStore();
    const db = (store as unknown as { db: ReturnType<typeof freshDb> }).db;
    const put = vi.spyOn(db, 'putNotes');
    const versions = vi.spyOn(db, 'addSnapshots');
    const notes = Array.from({ length: 450 }, (_, i) => note({ id: `n${i}`, content: `text ${i}`, path: `n${i}.md` }));
    store.addFiles(notes, { open: false });
    await settle(store);
    expect(put.mock.calls.map(([batch]) => batch.length)).toEqual([PERSIST_BATCH, PERSIST_BATCH, 50]);
    expect(versions.mock.calls.reduce((sum, [batch]) => sum + batch.length, 0)).toBe(450);
    expect((await db.getAll('files')).length).toBe(451);
    expect((await db.listSnapshots('n449')).map((v: SnapshotRecord) => v.content)).toEqual(['text 449']);
    // A record that changes without its text (where its file is) is written, but makes no version.
    vi.advanceTimersByTime(SNAPSHOT_SPACING_MS + 1000);
    store.setFilePath('n449', 'moved/n449.md');
    await settle(store);
    expect((await db.listSnapshots('n449')).length).toBe(1);
    store.updateContent('n449', 'text 449, edited');
    await settle(store);
    expect((await db.listSnapshots('n449')).map((v: SnapshotRecord) => v.content)[0]).toBe('text 449, edited');
  });

  it('lets continuous typing in a very large note wait longer for the database, up to 3 s', async () => {
    expect([0, LARGE_NOTE_CHARS, 2 * LARGE_NOTE_CHARS, 5 * LARGE_NOTE_CHARS].map(persistMaxWait)).toEqual([
      PERSIST_MAX_WAIT_MS,
      PERSIST_MAX_WAIT_MS,
      2 * PERSIST_MAX_WAIT_MS,
      3000,
    ]);
    const store = await readyStore();
    const db = (store as unknown as { db: ReturnType<typeof freshDb> }).db;
    const id = store.getSnapshot().activeFile!.id;
    store.renameFile(id, 'Log');
    const big = 'x'.repeat(2 * LARGE_NOTE_CHARS);
    const times: number[] = [];
    vi.spyOn(db, 'putNotes').mockImplementation(async () => void times.push(Date.now()));
    const start = Date.now();
    for (let i = 1; i <= 50; i++) {
      store.updateContent(id, big + i);
      await settle(store, 100);
    }
    const gaps = [start, ...times].slice(1).map((t, i) => t - [start, ...times][i]);
    expect(Math.max(...gaps)).toBeLessThanOrEqual(2 * PERSIST_MAX_WAIT_MS);
    expect(gaps.length).toBeGreaterThanOrEqual(2);
    expect(Math.min(...gaps.slice(1))).toBeGreaterThan(PERSIST_MAX_WAIT_MS);
  }, 30_000);

  it('writes what the sync saw of a very large note with its next change, a flush or after a quiet, not at once', async () => {
    const db = freshDb();
    const state = { size: 1, mtimeNs: '1', ctimeNs: '1', ino: '1' };
    const synced = (mtimeNs: string) => ({ state: { ...state, mtimeNs }, hash: 'h', eol: '\n' as const });
    const big = 'x'.repeat(LARGE_NOTE_CHARS + 1);
    await seed(db, [note({ id: 'big', content: big }), note({ id: 'small', content: 'small' })]);
    const store = await readyStore({ db });
    const put = vi.spyOn(db, 'putNotes');
    const written = () => put.mock.calls.flatMap(([ns]) => ns.map((n) => [n.id, n.synced?.state.mtimeNs]));
    store.setSynced('big', synced('2'));
    store.setSynced('small', synced('2'));
    await settle(store);
    expect(written()).toEqual([['small', '2']]);
    store.updateContent('big', big + 'y');
    await settle(store);
    expect(written().at(-1)).toEqual(['big', '2']);
    store.setSynced('big', synced('3'));
    await settle(store);
    expect(put).toHaveBeenCalledTimes(2);
    await store.flush();
    expect(written().at(-1)).toEqual(['big', '3']);
    expect((await db.get<NoteRecord>('files', 'big'))!.synced?.state.mtimeNs).toBe('3');
    // Left alone, it is written once all has been quiet a while: the next start need not read
    // the file again. A change meanwhile starts the quiet over.
    store.setSynced('big', synced('4'));
    await settle(store);
    await settle(store, LARGE_NOTE_QUIET_MS - 1000);
    store.setSynced('small', synced('4'));
    await settle(store);
    expect(written().map(([id]) => id)).toEqual(['small', 'big', 'big', 'small']);
    await settle(store, LARGE_NOTE_QUIET_MS);
    expect(written().at(-1)).toEqual(['big', '4']);
    expect(put).toHaveBeenCalledTimes(5);
  }, 30_000);

  it('shows a failed database write, keeps the change and writes it on a later try', async () => {
    const store = await readyStore();
    const db = (store as unknown as { db: ReturnType<typeof freshDb> }).db;
    const id = store.getSnapshot().activeFile!.id;
    const put = vi
      .spyOn(db, 'putNotes')
      .mockRejectedValueOnce(new DOMException('The quota has been exceeded.', 'QuotaExceededError'));
    store.updateContent(id, 'typed on a full disk');
    await settle(store);
    expect(store.getSnapshot().saveError).toBe('The quota has been exceeded.');
    await settle(store, 3000);
    expect(put).toHaveBeenCalledTimes(2);
    expect(store.getSnapshot().saveError).toBeNull();
    expect((await db.get<{ content: string }>('files', id))!.content).toBe('typed on a full disk');
  });

  it('writes metadata only when it changed and never a null active id', async () => {
    const store = await readyStore();
    const db = (store as unknown as { db: ReturnType<typeof freshDb> }).db;
    const meta = vi.spyOn(db, 'putMeta');
    store.setTheme('dark');
    await settle(store);
    expect(meta.mock.calls).toEqual([['theme', 'dark']]);
    store.closeFile(store.getSnapshot().activeFile!.id);
    await settle(store);
    expect(meta.mock.calls.slice(1)).toEqual([['openIds', []]]);
  });

  it('spaces snapshots more than 90 s apart: first edit, none at 30 s, one at 91 s; none of empty text', async () => {
    const db = freshDb();
    await seed(db, [note({ id: 'a' })]);
    const store = await readyStore({ db });
    const texts = async () => (await db.listSnapshots('a')).map((s: SnapshotRecord) => s.content);
    store.updateContent('a', 'one');
    await settle(store);
    expect(await texts()).toEqual(['one']);
    vi.advanceTimersByTime(29_500);
    store.updateContent('a', 'two');
    await settle(store);
    expect(await texts()).toEqual(['one']);
    vi.advanceTimersByTime(60_500);
    store.updateContent('a', 'three');
    await settle(store);
    expect(await texts()).toEqual(['three', 'one']);
    vi.advanceTimersByTime(91_000);
    store.updateContent('a', '');
    await settle(store);
    expect(await texts()).toEqual(['three', 'one']);
  });

  it('takes no snapshot of a trashed note and keeps snapshots after deleting forever', async () => {
    const db = freshDb();
    await seed(db, [note({ id: 'a' }), note({ id: 'b' })]);
    const store = await readyStore({ db });
    store.updateContent('a', 'kept');
    await settle(store);
    store.updateContent('b', 'x');
    store.deleteFile('b');
    store.deleteForever('a');
    await settle(store);
    expect(await db.listSnapshots('b')).toEqual([]);
    expect((await db.listSnapshots('a')).map((s: SnapshotRecord) => s.content)).toEqual(['kept']);
    expect(await db.get('files', 'a')).toBeUndefined();
  });

  it('clearAll empties the database and writes the fresh state next', async () => {
    const db = freshDb();
    await seed(db, [note({ id: 'a', content: 'x' })], { theme: 'dark' });
    const store = await readyStore({ db });
    expect(localStorage.getItem('kavro.theme')).toBe('dark');
    await store.clearAll();
    await settle(store);
    const files = await db.getAll<{ id: string; name: string }>('files');
    expect(files.map((f) => f.name)).toEqual(['Untitled']);
    expect(files[0].id).toBe(store.getSnapshot().activeFile!.id);
    expect(await db.readMeta('theme', null)).toBe('system');
    expect(localStorage.getItem('kavro.theme')).toBe('system');
  });

  it('the legacy state is read once, so a reload sees the migrated records', async () => {
    const db = freshDb();
    localStorage.setItem(
      'kavro.state.v1',
      JSON.stringify({ files: [note({ id: 'L', content: 'legacy' })], theme: 'dark' }),
    );
    const store = await readyStore({ db });
    expect(store.getSnapshot().theme).toBe('dark');
    store.updateContent('L', 'edited');
    await store.flush();
    const again = await readyStore({ db });
    expect(again.getSnapshot().files.map((f) => f.content)).toEqual(['edited']);
  });
});

describe('pages of one origin', () => {
  async function twoPages() {
    const db = freshDb();
    await seed(db, [note({ id: 'a', updatedAt: 100 }), note({ id: 'b', updatedAt: 100 })]);
    const open = channelHub();
    const twoEnd = open();
    const one = await readyStore({ db, channel: open() });
    const two = await readyStore({ db, channel: twoEnd });
    return { db, one, two, twoEnd };
  }
  const content = (s: NotesStore, id: string) => s.getSnapshot().files.find((f) => f.id === id)?.content;
  // Two pages and a third end of their channel that records what they post.
  let heard: SyncMessage[] = [];
  let heardEnd: SyncChannel;
  async function twoPagesHeard() {
    const db = freshDb();
    await seed(db, [note({ id: 'a', updatedAt: 100 })]);
    const open = channelHub();
    const one = await readyStore({ db, channel: open() });
    const two = await readyStore({ db, channel: open() });
    heard = [];
    heardEnd = open();
    heardEnd.onmessage = (ev) => heard.push(ev.data as SyncMessage);
    return { db, one, two };
  }

  it('takes a later copy, ignores an equal or older one, and does not echo what it received', async () => {
    const { db, one, two, twoEnd } = await twoPages();
    const put = vi.spyOn(db, 'putNotes');
    one.updateContent('a', 'from one');
    await one.flush();
    await vi.waitFor(() => expect(content(two, 'a')).toBe('from one'));
    await two.flush();
    expect(put).toHaveBeenCalledTimes(1);

    const later = { ...two.getSnapshot().files[0], content: 'stale', updatedAt: one.getSnapshot().files[0].updatedAt };
    twoEnd.postMessage({ type: 'file', senderId: 'x', file: later });
    await new Promise((r) => setTimeout(r, 0));
    expect(content(one, 'a')).toBe('from one');
  });

  it('announces a very large note once it is written, and the other page reads it from the database', async () => {
    const { db, one, two } = await twoPagesHeard();
    const big = 'x'.repeat(LARGE_NOTE_CHARS + 1);
    one.updateContent('a', big);
    await one.flush();
    await vi.waitFor(() => expect(content(two, 'a')?.length).toBe(big.length));
    const updatedAt = one.getSnapshot().files[0].updatedAt;
    expect(heard).toEqual([{ type: 'written', senderId: expect.any(String), id: 'a', updatedAt }]);
    // What it read counts as written there, and a notice of an older copy changes nothing.
    const put = vi.spyOn(db, 'putNotes');
    await two.flush();
    expect(put).not.toHaveBeenCalled();
    const get = vi.spyOn(db, 'get');
    heardEnd.postMessage({ type: 'written', senderId: 'x', id: 'a', updatedAt: updatedAt - 1 });
    await new Promise((r) => setTimeout(r, 0));
    expect(get).not.toHaveBeenCalled();
  });

  it('drops a note deleted forever by another page, the last one too, and never brings it back', async () => {
    const { db, one, two } = await twoPages();
    one.openFile('b');
    two.deleteForever('b');
    await two.flush();
    await vi.waitFor(() => expect(ids(one)).toEqual(['a']));
    expect(one.getSnapshot().activeFile?.id).toBe('a');
    two.deleteForever('a');
    await two.flush();
    await vi.waitFor(() => expect(ids(one)).toEqual([]));
    // Another change on the page that heard of the deletion writes nothing back.
    one.setTheme('dark');
    await one.flush();
    await new Promise((r) => setTimeout(r, 0));
    expect(ids(two)).toEqual([]);
    expect(await db.getAll('files')).toEqual([]);
  });
});

describe('browser folder sync through the store', () => {
  it('connectFolder fails and changes nothing when the picker is cancelled', async () => {
    const db = freshDb();
    const sync = new FolderSync(db);
    vi.spyOn(sync, 'connect').mockRejectedValue(new DOMException('cancelled', 'AbortError'));
    const store = await readyStore({ db, folderSync: sync });
    const before = store.getSnapshot();
    await expect(store.connectFolder()).rejects.toThrow('cancelled');
    expect(store.getSnapshot()).toBe(before);
  });

  it('connectFolder imports new names, adds scanned folders and writes the held notes', async () => {
    const db = freshDb();
    await seed(db, [note({ id: 'h', name: 'Held', content: 'mine' })], { settings: { folders: ['z'] } });
    const sync = new FolderSync(db);
    vi.spyOn(sync, 'connect').mockResolvedValue({
      notes: [note({ name: 'held', content: 'disk' }), note({ id: 's', name: 'Scanned', folder: 'a' })],
      folders: ['a', 'z'],
    });
    const written = vi.spyOn(sync, 'writeNote').mockResolvedValue();
    const store = await readyStore({ db, folderSync: sync });
    await store.connectFolder();
    const s = store.getSnapshot();
    expect(s.folderConnected).toBe(true);
    expect(s.files.map((f) => [f.name, f.content])).toEqual([
      ['Held', 'mine'],
      ['Scanned', ''],
    ]);
    expect(s.settings.folders).toEqual(['z', 'a']);
    expect(written.mock.calls.map(([n, prev]) => [n.id, prev])).toEqual([['h', undefined]]);
  });
});
