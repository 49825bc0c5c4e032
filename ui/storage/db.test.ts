import { afterEach, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { IDBFactory } from 'fake-indexeddb';
import { KavroDb, LEGACY_KEY, READ_CHUNK, readSavedState, readStartState, type EarlyNotesRead } from './db';
import { isImageRef, resolveImage, resolveImageNow, storeImage } from './images';
import { defaultSettings, type SnapshotRecord } from './types';
import { freshDb, note, seed } from './test-helpers';

afterEach(() => localStorage.clear());

describe('reading the saved state', () => {
  it('starts an empty database with one empty Untitled note, written with its activeId', async () => {
    const db = freshDb();
    const state = await readSavedState(db);
    expect(state.files).toHaveLength(1);
    expect(state.files[0]).toMatchObject({ name: 'Untitled', content: '', autoNamed: true, dir: 'auto' });
    expect(state.openIds).toEqual([state.activeId]);
    expect(await db.getAll('files')).toEqual(state.files);
    expect(await db.readMeta('activeId', null)).toBe(state.activeId);
  });

  it('reads a library larger than one chunk whole, each note once', async () => {
    const db = freshDb();
    const count = READ_CHUNK * 2 + 3;
    await seed(
      db,
      Array.from({ length: count }, (_, i) => note({ id: `n${String(i).padStart(5, '0')}`, order: i })),
    );
    const ids = (await readSavedState(db)).files.map((f) => f.id);
    expect(new Set(ids).size).toBe(count);
    expect(ids).toHaveLength(count);
  });

  it('migrates a legacy state once: records stored, first active, key removed, default meta', async () => {
    const db = freshDb();
    const a = note({ id: 'a', createdAt: 50 });
    const b = note({ id: 'b', createdAt: 10 });
    delete (a as Partial<typeof a>).order;
    delete (b as Partial<typeof b>).order;
    localStorage.setItem(LEGACY_KEY, JSON.stringify({ files: [a, b], settings: { goal: 9 } }));
    const state = await readSavedState(db);
    expect(state.files.map((f) => [f.id, f.order])).toEqual([
      ['b', 10],
      ['a', 50],
    ]);
    expect(state.activeId).toBe('a');
    expect(state.openIds).toEqual(['a']);
    expect(state.theme).toBe('system');
    expect(state.settings).toEqual(defaultSettings());
    expect(localStorage.getItem(LEGACY_KEY)).toBeNull();
    expect((await db.getAll('files')).map((f) => (f as { id: string }).id).sort()).toEqual(['a', 'b']);
    expect(await db.readMeta('theme', null)).toBe('system');
    expect(await db.readMeta('settings', null)).toEqual(defaultSettings());
  });

  it.each([['not json'], ['[1]'], ['{"files":[]}']])('leaves an unusable legacy state %j in place', async (raw) => {
    localStorage.setItem(LEGACY_KEY, raw);
    const state = await readSavedState(freshDb());
    expect(state.files[0].name).toBe('Untitled');
    expect(localStorage.getItem(LEGACY_KEY)).toBe(raw);
  });

  it('keeps only open ids of live notes, else opens the active note alone', async () => {
    const db = freshDb();
    await seed(db, [note({ id: 'x', order: 2 }), note({ id: 't', trashed: true, order: 1 })], {
      openIds: ['t', 'gone'],
      activeId: 't',
    });
    const state = await readSavedState(db);
    expect(state.activeId).toBe('x');
    expect(state.openIds).toEqual(['x']);
    expect(state.files.map((f) => f.id)).toEqual(['t', 'x']);
  });

  it('makes the first trashed note active when every note is trashed', async () => {
    const db = freshDb();
    await seed(db, [note({ id: 'late', trashed: true, order: 9 }), note({ id: 'early', trashed: true, order: 3 })]);
    expect((await readSavedState(db)).activeId).toBe('early');
  });

  it.each([
    [{ goal: 300 }, { ...defaultSettings(), goal: 300 }],
    [{ reader: { font: 'mono' } }, { ...defaultSettings(), reader: { font: 'mono' } }],
  ])('overlays stored settings %j at the top level', async (stored, expected) => {
    const db = freshDb();
    await seed(db, [note()], { settings: stored });
    expect((await readSavedState(db)).settings).toEqual(expected);
  });

  it('falls back to the fresh state, writing nothing, when the database cannot open', async () => {
    const broken = freshDb();
    vi.spyOn(broken, 'open').mockRejectedValue(new Error('blocked'));
    const put = vi.spyOn(broken, 'put');
    const state = await readSavedState(broken);
    expect(state.files).toHaveLength(1);
    expect(put).not.toHaveBeenCalled();
  });
});

describe('snapshots', () => {
  it('keeps the newest 40 per note; the 41st removes the oldest and leaves other notes alone', async () => {
    const db = freshDb();
    let t = 1_000;
    const now = vi.spyOn(Date, 'now').mockImplementation(() => (t += 10));
    for (let i = 1; i <= 41; i++) await db.addSnapshot('a', `v${i}`, 'A');
    await db.addSnapshot('b', 'other', 'B');
    now.mockRestore();
    const list = await db.listSnapshots('a');
    expect(list).toHaveLength(40);
    expect(list[0].content).toBe('v41');
    expect(list.at(-1)!.content).toBe('v2');
    expect((await db.listSnapshots('b')).map((s: SnapshotRecord) => s.content)).toEqual(['other']);
  });

  it('adds many at once, pruning each note to the newest 40 and leaving the rest', async () => {
    const db = freshDb();
    let t = 1_000;
    const now = vi.spyOn(Date, 'now').mockImplementation(() => (t += 10));
    for (let i = 1; i <= 39; i++) await db.addSnapshot('a', `a${i}`, 'A');
    await db.addSnapshots([
      { fileId: 'a', content: 'a40', name: 'A' },
      { fileId: 'a', content: 'a41', name: 'A' },
      { fileId: 'a', content: 'a42', name: 'A' },
      { fileId: 'b', content: 'b1', name: 'B' },
    ]);
    now.mockRestore();
    const a = (await db.listSnapshots('a')).map((s: SnapshotRecord) => s.content);
    expect(a).toHaveLength(40);
    expect(a).not.toContain('a1');
    expect(a).not.toContain('a2');
    expect(a).toContain('a3');
    expect(a).toContain('a42');
    expect((await db.listSnapshots('b')).map((s: SnapshotRecord) => s.content)).toEqual(['b1']);
  });

  it('writes notes in one batch, or none of them when the batch fails', async () => {
    const db = freshDb();
    await db.putNotes([note({ id: 'x' }), note({ id: 'y' })]);
    expect((await db.getAll<{ id: string }>('files')).map((f) => f.id).sort()).toEqual(['x', 'y']);
    // A record without its key fails the batch: the good one beside it is not written either.
    await expect(
      db.putNotes([note({ id: 'z' }), { ...note(), id: undefined } as unknown as ReturnType<typeof note>]),
    ).rejects.toBeTruthy();
    expect((await db.getAll<{ id: string }>('files')).map((f) => f.id).sort()).toEqual(['x', 'y']);
  });

  it('clearing all data removes notes, meta and snapshots but keeps images', async () => {
    const db = freshDb();
    await seed(db, [note()], { theme: 'dark' });
    await db.addSnapshot('a', 'x', 'A');
    const ref = await storeImage(new Blob(['png']), db);
    await db.clearAllData();
    expect(await db.getAll('files')).toEqual([]);
    expect(await db.getAll('meta')).toEqual([]);
    expect(await db.listSnapshots('a')).toEqual([]);
    expect(await db.get('images', ref.slice(6))).toBeTruthy();
  });
});

describe('images', () => {
  it('stores a blob under a kavro: reference and resolves it to one cached object URL', async () => {
    const db = freshDb();
    let n = 0;
    URL.createObjectURL = vi.fn(() => `blob:test/${++n}`);
    const ref = await storeImage(new Blob(['x'], { type: 'image/png' }), db);
    expect(isImageRef(ref)).toBe(true);
    expect(resolveImageNow(ref)).toBeNull();
    const url = await resolveImage(ref, db);
    expect(url).toBe('blob:test/1');
    expect(await resolveImage(ref, db)).toBe(url);
    expect(resolveImageNow(ref)).toBe(url);
    expect(URL.createObjectURL).toHaveBeenCalledTimes(1);
  });

  it('resolves a missing image to nothing and leaves other URLs unchanged', async () => {
    const db = freshDb();
    expect(await resolveImage('kavro:nope', db)).toBeNull();
    expect(await resolveImage('https://x/y.png', db)).toBe('https://x/y.png');
    expect(resolveImageNow('data:image/png;base64,AA')).toBe('data:image/png;base64,AA');
  });
});

describe('the connection and the read the page head script starts early', () => {
  type HeadWindow = { kavroDbOpening?: IDBOpenDBRequest; kavroNotesReading?: EarlyNotesRead };
  // Runs the real head script of app/index.html against `factory`; returns what it left on window.
  function runHeadScript(factory: IDBFactory): HeadWindow {
    const html = readFileSync(join(__dirname, '../app/index.html'), 'utf8');
    const code = /<script>([\s\S]*?)<\/script>/.exec(html)![1];
    const win: HeadWindow = {};
    new Function('indexedDB', 'window', 'localStorage', 'matchMedia', 'document', code)(
      factory,
      win,
      localStorage,
      () => ({ matches: false }),
      { documentElement: { classList: { add() {} } } },
    );
    return win;
  }

  async function olderDatabase(factory: IDBFactory): Promise<void> {
    await new Promise<void>((ok, fail) => {
      const req = factory.open('kavro', 1);
      req.onupgradeneeded = () =>
        req.result.createObjectStore('files', { keyPath: 'id' }).put(note({ id: 'kept', content: 'from v1' }));
      req.onsuccess = () => {
        req.result.close();
        ok();
      };
      req.onerror = () => fail(req.error);
    });
  }

  const until = async (check: () => boolean) => {
    while (!check()) await new Promise((ok) => setTimeout(ok, 1));
  };

  it.each([
    ['a database set up before, its read complete: both are taken over', 'current', 'read done', 1],
    ['a database set up before, its read still running: it is awaited', 'current', 'read running', 1],
    ['no database yet: the early open is aborted and the app sets it up', 'none', 'no read', 2],
    ['an older database: the early open is aborted and the app upgrades it', 'older', 'no read', 2],
  ] as const)('%s', async (_name, before, read, opens) => {
    const factory = new IDBFactory();
    if (before === 'current') {
      await seed(
        new KavroDb(factory),
        [note({ id: 'other', content: 'not open', order: 1 }), note({ id: 'kept', content: 'from before', order: 2 })],
        {
          activeId: 'kept',
        },
      );
    }
    if (before === 'older') await olderDatabase(factory);
    const open = vi.spyOn(factory, 'open');
    const win = runHeadScript(factory);
    const db = new KavroDb(factory, win.kavroDbOpening, () => win.kavroNotesReading);
    if (read === 'read done') await until(() => !!win.kavroNotesReading?.done);
    if (read === 'read running') await until(() => !!win.kavroNotesReading);
    // The early read holds the open note alone; the full read comes after it, on the same connection.
    const start = await readStartState(db);
    if (before === 'current') expect(start?.files.map((f) => [f.id, f.content])).toEqual([['kept', 'from before']]);
    else expect(start).toBeNull();
    const state = await readSavedState(db);
    expect(open).toHaveBeenCalledTimes(opens);
    if (before === 'none') expect(state.files[0]).toMatchObject({ name: 'Untitled' });
    else if (before === 'older') expect(state.files.map((f) => f.id)).toEqual(['kept']);
    else expect(state.files.map((f) => f.id)).toEqual(['other', 'kept']);
    if (before === 'current') expect(state.activeId).toBe('kept');
    // Every store is there, whichever connection served.
    expect([...(await db.open()).objectStoreNames].sort()).toEqual(['files', 'images', 'meta', 'snapshots']);
  });
});
