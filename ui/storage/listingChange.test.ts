import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { WriteNoteOptions } from './bridge';
import { DesktopSync, RETRY_MS, type DesktopSyncHost } from './desktopSync';
import {
  fullListing,
  knownStates,
  reportedDelta,
  type KnownStates,
  type ListingChange,
  type ListingPage,
  type StaleListing,
} from './listingChange';
import { freshDb, note, readyStore, seed } from './test-helpers';
import type { FileState, NoteFile } from './types';

/** A notes folder whose files carry states, answering list_notes as the host does. */
class StatefulFolder implements DesktopSyncHost {
  private files = new Map<string, { content: string; state: FileState }>();
  private clock = 0;
  private handlers = new Set<() => void>();
  /** Paths where a folder now stands. */
  folders = new Set<string>();
  changes: ListingChange[] = [];
  /** What each refresh sent: the known states, and the cursor it gave back. */
  sent: KnownStates[] = [];
  since: Array<string | undefined> = [];
  /** The `after` of each page the import asked for, and the states it sent. */
  pages: Array<string | undefined> = [];
  pageKnown: KnownStates[] = [];
  /** A page holds this many notes at most, whatever the limit asked. */
  pageSize = 2;
  /** Pages after the first wait for this, when set. */
  hold: Promise<void> | null = null;
  /** What the watcher saw: each changed path with the clock of its last change. */
  private journal = new Map<string, number>();
  /** Notifications were lost (or the host restarted): no cursor can be answered. */
  lost = false;
  /** What each refresh from a cursor sent: the states of the paths the page changed itself. */
  mine: KnownStates[] = [];
  /** Writes answer their state with a hash of the bytes written, as the desktop host's do. */
  hashes = false;

  constructor(initial: Record<string, string>) {
    for (const [path, content] of Object.entries(initial)) this.put(path, content);
  }
  private saw(path: string) {
    this.journal.set(path, this.clock);
  }
  /** The watcher's report of a change comes only now. */
  reportLate(path: string) {
    this.clock++;
    this.saw(path);
  }
  put(path: string, content: string) {
    this.clock++;
    this.saw(path);
    this.files.set(path, {
      content,
      state: { size: content.length, mtimeNs: `${this.clock}`, ctimeNs: `${this.clock}`, ino: `${this.clock}` },
    });
  }
  remove(path: string) {
    this.files.delete(path);
    this.clock++;
    this.saw(path);
  }
  rename(from: string, to: string) {
    const f = this.files.get(from)!;
    this.files.delete(from);
    this.files.set(to, { ...f, state: { ...f.state, ctimeNs: `${++this.clock}` } });
    this.saw(from);
    this.saw(to);
  }
  /** Moves a whole folder: the watcher sees the two folders, not the files inside. */
  moveFolder(from: string, to: string) {
    this.clock++;
    for (const [path, f] of [...this.files]) {
      if (!path.startsWith(from + '/')) continue;
      this.files.delete(path);
      this.files.set(to + path.slice(from.length), { ...f, state: { ...f.state, ctimeNs: `${this.clock}` } });
    }
    this.saw(from);
    this.saw(to);
  }
  /** Deletes a whole folder: the watcher sees the folder go. */
  removeFolder(path: string) {
    this.clock++;
    for (const p of [...this.files.keys()]) if (p.startsWith(path + '/')) this.files.delete(p);
    this.saw(path);
  }
  /** A folder now stands at `path` (or no longer does). */
  folderAt(path: string, there: boolean) {
    if (there) this.folders.add(path);
    else this.folders.delete(path);
    this.clock++;
    this.saw(path);
  }
  listing(): NoteFile[] {
    return [...this.files.keys()].sort().map((path) => this.entry(path));
  }
  private entry(path: string): NoteFile {
    const { content, state } = this.files.get(path)!;
    const slash = path.lastIndexOf('/');
    return {
      path,
      content,
      state,
      name: path.slice(slash + 1).replace(/\.md$/, ''),
      folder: slash < 0 ? null : path.slice(0, slash),
    };
  }
  listNotes = vi.fn(async () => this.listing());
  listChanges = vi.fn(async (known: KnownStates, since?: string, page?: ListingPage): Promise<ListingChange> => {
    const same = (a: FileState | null | undefined, b: FileState) => !!a && JSON.stringify(a) === JSON.stringify(b);
    const cursor = `c${this.clock}`;
    if (page) {
      this.pages.push(page.after);
      if (page.after !== undefined && this.hold) await this.hold;
      this.pageKnown.push(structuredClone({ ...known }));
      const all = this.listing();
      let i = page.after === undefined ? 0 : all.findIndex((f) => f.path === page.after) + 1;
      const notes: NoteFile[] = [];
      for (; i < all.length; i++) {
        if (same(known[all[i].path], all[i].state!)) continue;
        if (notes.length === Math.min(page.limit, this.pageSize)) break;
        notes.push(all[i]);
      }
      return {
        cursor,
        notes,
        vanished: Object.keys(known).filter((p) => !this.files.has(p)),
        seen: i,
        total: all.length,
        ...(i < all.length ? { next: all[i - 1].path } : {}),
      };
    }
    this.sent.push(structuredClone({ ...known }));
    this.since.push(since);
    const gone = Object.keys(known)
      .filter((p) => !this.files.has(p))
      .sort();
    const blocked = gone
      .filter((p) => this.folders.has(p))
      .map((path) => ({ path, reason: 'Is a directory (os error 21)' }));
    const change: ListingChange = {
      cursor,
      notes: this.listing().filter((f) => !same(known[f.path], f.state!)),
      vanished: gone.filter((p) => !this.folders.has(p)),
      ...(blocked.length ? { blocked } : {}),
    };
    this.changes.push(change);
    return change;
  });
  listChangesSince = vi.fn(async (since: string, mine: KnownStates): Promise<ListingChange | StaleListing> => {
    this.mine.push(structuredClone({ ...mine }));
    const from = /^c(\d+)$/.exec(since);
    if (this.lost || !from) return { stale: true };
    const cursor = `c${this.clock}`;
    // The host checks a hash it gave with a write by hashing the file: here, the state alone.
    const same = (a: FileState | null | undefined, b: FileState) =>
      !!a && JSON.stringify({ ...a, hash: undefined }) === JSON.stringify(b);
    const changed = [...this.journal].filter(([, at]) => at > Number(from[1])).map(([path]) => path);
    for (const [path, state] of Object.entries(mine)) if (!state) changed.push(path);
    const notes = new Map<string, NoteFile>();
    const vanished: string[] = [];
    const folders: string[] = [];
    const blocked: Array<{ path: string; reason: string }> = [];
    for (const path of new Set(changed)) {
      const below = [...this.files.keys()].filter((p) => p.startsWith(path + '/'));
      if (this.files.has(path)) notes.set(path, this.entry(path));
      else if (this.folders.has(path) || below.length) {
        folders.push(path);
        if (this.folders.has(path)) blocked.push({ path, reason: 'Is a directory (os error 21)' });
        for (const p of below) notes.set(p, this.entry(p));
      } else vanished.push(path);
    }
    for (const [path, state] of Object.entries(mine)) {
      const entry = notes.get(path);
      if (entry && same(state, entry.state!)) notes.delete(path);
      if (!entry && state && folders.some((f) => path.startsWith(f + '/'))) vanished.push(path);
    }
    const change: ListingChange = {
      cursor,
      notes: [...notes.values()].sort((a, b) => (a.path < b.path ? -1 : 1)),
      vanished,
      ...(folders.length ? { folders } : {}),
      ...(blocked.length ? { blocked } : {}),
    };
    this.since.push(since);
    this.changes.push(change);
    return change;
  });
  async writeNote(path: string, content: string, options: WriteNoteOptions = {}) {
    const there = this.files.get(path);
    if (options.exclusive && (there || this.folders.has(path))) throw `A note already exists at ${path}`;
    if (this.folders.has(path)) throw 'Is a directory (os error 21)';
    if (options.expected && JSON.stringify(options.expected) !== JSON.stringify(there?.state))
      throw `Changed on disk: ${path} was changed by another program`;
    this.put(path, content);
    const state = this.files.get(path)!.state;
    return { state: this.hashes ? { ...state, hash: `h${this.clock}` } : state };
  }
  async deleteNote(path: string) {
    this.remove(path);
  }
  async renameNote(from: string, to: string) {
    this.rename(from, to);
    return { state: this.files.get(to)!.state };
  }
  onNotesChanged(handler: () => void) {
    this.handlers.add(handler);
    return () => this.handlers.delete(handler);
  }
  emit() {
    for (const h of this.handlers) h();
  }
}

describe('fullListing', () => {
  it('gives back the whole listing from the change and the texts held, marking what was not read', () => {
    const disk = new StatefulFolder({ 'a.md': 'a', 'dir/plan.v2.md': 'plan', 'gone.md': 'gone', 'moved.md': 'm' });
    const before = disk.listing();
    const texts = new Map(before.map((f) => [f.path, f.content]));
    const known = knownStates(texts.keys(), new Map(before.map((f) => [f.path, f.state!])));
    disk.put('a.md', 'a, changed');
    disk.remove('gone.md');
    disk.rename('moved.md', 'dir/moved.md');
    disk.put('new.md', 'new');

    const change: ListingChange = {
      notes: disk.listing().filter((f) => ['a.md', 'dir/moved.md', 'new.md'].includes(f.path)),
      vanished: ['gone.md', 'moved.md'],
    };
    const full = fullListing(change, known, texts);
    const byPath = (files: NoteFile[]) => [...files].sort((x, y) => (x.path < y.path ? -1 : 1));
    expect(byPath(full.map(({ unchanged: _, ...f }) => f))).toEqual(byPath(disk.listing()));
    expect(full.filter((f) => f.unchanged).map((f) => f.path)).toEqual(['dir/plan.v2.md']);
    // A host that ignores the argument answers the full listing, which is taken as it is.
    expect(fullListing(disk.listing(), known, texts)).toEqual(disk.listing());
  });
});

describe('reportedDelta', () => {
  const state: FileState = { size: 1, mtimeNs: '1', ctimeNs: '1', ino: '1' };
  const file = (path: string): NoteFile => ({ name: 'x', path, folder: null, content: path });
  const held = new Map(['a.md', 'dir/b.md', 'dir/deep/c.md', 'dir2/d.md', 'mine/e.md'].map((p) => [p, 'text']));
  const cases: Array<{ what: string; change: Partial<ListingChange>; sent?: KnownStates; gone: string[] }> = [
    { what: 'a held note deleted', change: { vanished: ['a.md'] }, gone: ['a.md'] },
    { what: 'a path the page never held', change: { vanished: ['other.md', 'x.txt'] }, gone: [] },
    {
      what: 'a folder gone takes what is below it, not a folder of a longer name',
      change: { vanished: ['dir'] },
      gone: ['dir/b.md', 'dir/deep/c.md'],
    },
    {
      what: 'a folder looked at whole: what it no longer holds is gone',
      change: { folders: ['dir'], notes: [file('dir/b.md'), file('dir/new.md')] },
      gone: ['dir/deep/c.md'],
    },
    {
      what: 'below a folder looked at whole, a note sent with its state was unchanged, not gone',
      change: { folders: ['mine'] },
      sent: { 'mine/e.md': state },
      gone: [],
    },
    {
      what: 'a note the host names as answered is not gone',
      change: { vanished: ['dir'], notes: [file('dir/b.md')] },
      gone: ['dir/deep/c.md'],
    },
  ];
  it.each(cases)('$what', ({ change, sent = {}, gone }) => {
    const delta = reportedDelta({ notes: [], vanished: [], ...change }, sent, held);
    expect(delta.gone.sort()).toEqual(gone);
    expect(delta).toMatchObject({ whole: false, all: false });
  });

  it('takes a folder where a held note was as blocked, and ignores one where the page held nothing', () => {
    const delta = reportedDelta(
      {
        notes: [file('a.md/inside.md')],
        vanished: [],
        folders: ['a.md', 'z.md'],
        blocked: [
          { path: 'a.md', reason: 'Is a directory (os error 21)' },
          { path: 'z.md', reason: 'Is a directory (os error 21)' },
        ],
      },
      {},
      held,
    );
    expect(delta.gone).toEqual([]);
    expect(delta.files.map((f) => [f.path, f.blocked])).toEqual([
      ['a.md/inside.md', undefined],
      ['a.md', 'Is a directory (os error 21)'],
    ]);
  });
});

describe('refreshing from what changed', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] }));
  afterEach(() => vi.useRealTimers());

  async function started(folder: StatefulFolder, db = freshDb()) {
    const store = await readyStore({ db });
    const replaced = vi.fn();
    const sync = new DesktopSync(store, { host: folder, onActiveReplaced: replaced }).start();
    await vi.waitFor(() => expect(folder.listChanges).toHaveBeenCalled());
    await vi.advanceTimersByTimeAsync(0);
    await sync.settled();
    const refresh = async () => {
      folder.emit();
      await vi.advanceTimersByTimeAsync(0);
      await sync.settled();
    };
    const notes = () =>
      Object.fromEntries(
        store
          .getSnapshot()
          .state.files.filter((f) => !f.trashed && f.path)
          .map((f) => [f.path, f.content]),
      );
    /** Opens the note of a path; its id. */
    const open = (path: string) => {
      const id = store.getSnapshot().state.files.find((f) => f.path === path)!.id;
      store.openFile(id);
      return id;
    };
    const after = async (ms: number) => {
      await vi.advanceTimersByTimeAsync(ms);
      await sync.settled();
    };
    const trashed = () =>
      store
        .getSnapshot()
        .state.files.filter((f) => f.trashed)
        .map((f) => f.path);
    return { store, sync, replaced, refresh, notes, open, after, trashed };
  }

  it('imports page by page once, then takes in changes, new files and vanished ones from the change alone', async () => {
    const folder = new StatefulFolder({ 'a.md': 'a', 'b.md': 'b', 'dir/c.md': 'c', 'd.md': 'd', 'e0.md': 'e0' });
    const r = await started(folder);
    // Each page takes up after the last one's end, and every note came in full.
    expect(folder.pages).toEqual([undefined, 'b.md', 'dir/c.md']);
    expect(r.notes()).toEqual({ 'a.md': 'a', 'b.md': 'b', 'd.md': 'd', 'dir/c.md': 'c', 'e0.md': 'e0' });
    expect(r.sync.getReading()).toBeNull();

    folder.put('b.md', 'b, edited elsewhere');
    folder.remove('d.md');
    folder.rename('dir/c.md', 'dir/c2.md');
    folder.put('e.md', 'e');
    await r.refresh();

    expect(folder.listNotes).not.toHaveBeenCalled();
    // The cursor of the first page went back with the first refresh, the cursor of each answer
    // with the next; no state went, the sync having changed no file itself.
    expect(folder.sent).toEqual([]);
    expect(folder.mine).toEqual([{}]);
    expect(folder.since).toEqual(['c5']);
    const afterChanges = { 'a.md': 'a', 'b.md': 'b, edited elsewhere', 'dir/c2.md': 'c', 'e.md': 'e', 'e0.md': 'e0' };
    expect(folder.changes[0].notes.map((f) => f.path)).toEqual(['b.md', 'dir/c2.md', 'e.md']);
    expect(r.notes()).toEqual(afterChanges);
    // The renamed file's note follows it; only the deleted one goes to the Trash.
    expect(
      r.store
        .getSnapshot()
        .state.files.filter((f) => f.trashed)
        .map((f) => f.path),
    ).toEqual(['d.md']);

    // Nothing changed since the last answer: nothing is sent back.
    await r.refresh();
    expect(folder.since[1]).toBe(folder.changes[0].cursor);
    expect(folder.changes[1]).toMatchObject({ notes: [], vanished: [] });
    expect(r.notes()).toEqual(afterChanges);
  });

  it('sends the states of the files it wrote itself, twice, and nothing else', async () => {
    const folder = new StatefulFolder({ 'a.md': 'a', 'b.md': 'b' });
    const r = await started(folder);
    const id = r.open('a.md');
    r.store.updateContent(id, 'a, typed');
    await r.after(1000);
    const written = folder.listing().find((f) => f.path === 'a.md')!;
    expect(written.content).toBe('a, typed');
    await r.refresh();
    await r.refresh();
    await r.refresh();
    // Once more after the refresh that follows the write: the watcher's report may come late.
    expect(folder.mine).toEqual([{ 'a.md': written.state }, { 'a.md': written.state }, {}]);
    expect(folder.changes.map((c) => c.notes)).toEqual([[], [], []]);
    expect(r.notes()).toEqual({ 'a.md': 'a, typed', 'b.md': 'b' });
    expect(r.replaced).not.toHaveBeenCalled();
  });

  it('keeps sending the hashed state of its own write, so a late report of it brings no text back', async () => {
    const folder = new StatefulFolder({ 'a.md': 'a', 'b.md': 'b' });
    folder.hashes = true;
    const r = await started(folder);
    const id = r.open('a.md');
    r.store.updateContent(id, 'a, typed');
    await r.after(1000);
    await r.refresh();
    await r.refresh();
    folder.reportLate('a.md');
    await r.refresh();
    expect(folder.mine.map((m) => Object.keys(m))).toEqual([['a.md'], ['a.md'], ['a.md']]);
    expect(folder.mine[2]['a.md']?.hash).toMatch(/^h\d+$/);
    expect(folder.changes.map((c) => c.notes)).toEqual([[], [], []]);

    // Once another program writes the file, the listing's state (no hash) replaces ours.
    folder.put('a.md', 'a, elsewhere');
    await r.refresh();
    await r.refresh();
    await r.refresh();
    expect(r.notes()['a.md']).toBe('a, elsewhere');
    expect(folder.mine.at(-1)).toEqual({});
  });

  it('asks with every state when the host cannot tell what changed since its cursor, then from the cursor again', async () => {
    const folder = new StatefulFolder({ 'a.md': 'a', 'b.md': 'b', 'c.md': 'c' });
    const r = await started(folder);
    folder.lost = true;
    folder.put('a.md', 'a, edited while notifications were lost');
    folder.remove('b.md');
    await r.refresh();
    expect(folder.sent).toHaveLength(1);
    expect(Object.keys(folder.sent[0]).sort()).toEqual(['a.md', 'b.md', 'c.md']);
    expect(r.notes()).toEqual({ 'a.md': 'a, edited while notifications were lost', 'c.md': 'c' });
    expect(r.trashed()).toEqual(['b.md']);

    folder.lost = false;
    folder.put('c.md', 'c, edited');
    await r.refresh();
    expect(folder.sent).toHaveLength(1);
    expect(folder.since.at(-1)).toBe(folder.changes.at(-2)!.cursor);
    expect(r.notes()).toEqual({ 'a.md': 'a, edited while notifications were lost', 'c.md': 'c, edited' });
  });

  it('follows a folder moved outside with its notes, and trashes the notes of a folder deleted outside', async () => {
    const folder = new StatefulFolder({ 'a.md': 'a', 'dir/b.md': 'b', 'dir/deep/c.md': 'c', 'dir2/d.md': 'd' });
    const r = await started(folder);
    const ids = new Map(r.store.getSnapshot().files.map((f) => [f.path, f.id]));
    folder.moveFolder('dir', 'archive');
    await r.refresh();
    expect(r.notes()).toEqual({ 'a.md': 'a', 'archive/b.md': 'b', 'archive/deep/c.md': 'c', 'dir2/d.md': 'd' });
    // The same notes, not new ones: nothing went to the Trash.
    expect(r.store.getSnapshot().files.find((f) => f.path === 'archive/b.md')!.id).toBe(ids.get('dir/b.md'));
    expect(r.trashed()).toEqual([]);

    folder.removeFolder('archive');
    await r.refresh();
    expect(r.notes()).toEqual({ 'a.md': 'a', 'dir2/d.md': 'd' });
    expect(r.trashed().sort()).toEqual(['archive/b.md', 'archive/deep/c.md']);
  });

  it('takes the echo of its own write as no change, and an edit typed but not written survives', async () => {
    const folder = new StatefulFolder({ 'a.md': 'a' });
    const r = await started(folder);
    const id = r.open('a.md');
    r.store.updateContent(id, 'a, typed');
    await r.after(1000);
    await r.refresh();
    expect(r.notes()).toEqual({ 'a.md': 'a, typed' });
    expect(r.replaced).not.toHaveBeenCalled();

    r.store.updateContent(id, 'a, typed more');
    await r.refresh();
    expect(r.notes()).toEqual({ 'a.md': 'a, typed more' });
  });

  it('keeps a note whose file a folder took over, shows why it is not saved, and saves it once the folder goes', async () => {
    const folder = new StatefulFolder({ 'a.md': 'a', 'b.md': 'b' });
    const r = await started(folder);
    const id = r.open('a.md');
    folder.remove('a.md');
    folder.folders.add('a.md');
    folder.put('a.md/inside.md', 'inside');
    await r.refresh();
    expect(r.notes()).toEqual({ 'a.md': 'a', 'b.md': 'b', 'a.md/inside.md': 'inside' });
    expect(r.sync.getLabel()).toBe('Not saved: Is a directory');

    // Typing meanwhile is kept, and the note neither moves to another name nor leaves.
    r.store.updateContent(id, 'a, typed while blocked');
    await r.after(RETRY_MS);
    expect(r.sync.getLabel()).toBe('Not saved: Is a directory');
    expect(r.store.getSnapshot().activeFile).toMatchObject({ id, path: 'a.md', content: 'a, typed while blocked' });
    expect(folder.listing().map((f) => f.path)).toEqual(['a.md/inside.md', 'b.md']);

    // The folder goes: the note's file comes back with its text, and nothing went to the Trash.
    folder.remove('a.md/inside.md');
    folder.folders.delete('a.md');
    await r.refresh();
    await r.after(RETRY_MS);
    expect(folder.listing().find((f) => f.path === 'a.md')?.content).toBe('a, typed while blocked');
    expect(['Saved to folder', 'Synced']).toContain(r.sync.getLabel());
    expect(r.trashed()).toEqual(['a.md/inside.md']);
  });

  it('expects the state its own rename left, so an edit made outside after the move is not written over', async () => {
    const folder = new StatefulFolder({ 'Plan.md': 'plan' });
    const r = await started(folder);
    const id = r.open('Plan.md');
    r.store.renameFile(id, 'Plan B');
    await r.after(0);
    expect(r.store.getSnapshot().activeFile!.path).toBe('Plan-B.md');
    // The moved file's state is the note's own: a restart would not take it for an outside edit.
    expect(r.store.getSnapshot().activeFile!.synced?.state).toEqual(folder.listing()[0].state);

    // Another program writes the moved file before any listing; the user's next save must see it.
    folder.put('Plan-B.md', 'plan, edited outside');
    r.store.updateContent(id, 'plan, typed');
    await r.after(3000);
    await r.after(0);
    const shown = r.store.getSnapshot().activeFile!;
    expect([shown.content, ...(shown.conflicts ?? []).map((c) => c.mine)].join('\n')).toContain('plan, typed');
    expect(folder.listing()[0].content + '\n' + shown.content).toContain('edited outside');
  });

  it('keeps a note whose file a folder took over while the app was closed, unsaved, instead of trashing it', async () => {
    const folder = new StatefulFolder({ 'b.md': 'b', 'gone.md': 'x' });
    folder.remove('gone.md');
    folder.folders.add('a.md');
    const db = freshDb();
    await seed(
      db,
      [
        note({ id: 'a', name: 'a', path: 'a.md', listedPath: 'a.md', content: 'kept' }),
        note({ id: 'g', name: 'gone', path: 'gone.md', listedPath: 'gone.md', content: 'x' }),
      ],
      { activeId: 'a' },
    );
    const r = await started(folder, db);
    await r.after(0);
    // A deleted file's note goes to the Trash as before; the one under the folder stays.
    expect(r.trashed()).toEqual(['gone.md']);
    expect(r.notes()).toMatchObject({ 'a.md': 'kept' });
    expect(r.sync.getLabel()).toBe('Not saved: Is a directory');
    folder.folders.delete('a.md');
    await r.after(RETRY_MS);
    expect(folder.listing().find((f) => f.path === 'a.md')?.content).toBe('kept');
  });

  it('says how far the import has come, and takes in what changed meanwhile once it is done', async () => {
    const folder = new StatefulFolder({ 'a.md': 'a', 'b.md': 'b', 'c.md': 'c', 'd.md': 'd', 'e.md': 'e' });
    let release!: () => void;
    folder.hold = new Promise((ok) => (release = ok));
    const store = await readyStore();
    const sync = new DesktopSync(store, { host: folder }).start();
    await vi.waitFor(() => expect(folder.pages).toEqual([undefined, 'b.md']));
    // The first page is in the library already; the rest is on its way.
    expect(sync.getReading()).toEqual({ seen: 2, total: 5 });
    const paths = () => store.getSnapshot().files.flatMap((f) => (f.path ? [f.path] : []));
    expect(paths().sort()).toEqual(['a.md', 'b.md']);
    folder.put('a.md', 'a, changed while the import ran');
    folder.emit();
    release();
    await vi.advanceTimersByTimeAsync(0);
    await sync.settled();
    await vi.waitFor(() => expect(folder.mine).toHaveLength(1));
    await sync.settled();
    expect(sync.getReading()).toBeNull();
    expect(paths().sort()).toEqual(['a.md', 'b.md', 'c.md', 'd.md', 'e.md']);
    expect(store.getSnapshot().files.find((f) => f.path === 'a.md')!.content).toBe('a, changed while the import ran');
    sync.stop();
  });

  it('a later start reads only the files changed since, and still knows the others and their line endings', async () => {
    const folder = new StatefulFolder({ 'a.md': 'a', 'b.md': 'b\r\nline', 'c.md': 'c', 'd.md': 'd' });
    const r = await started(folder);
    r.sync.stop();
    folder.put('c.md', 'c, changed while closed');
    folder.remove('d.md');
    const before = folder.pageKnown.length;
    const sync = new DesktopSync(r.store, { host: folder }).start();
    await vi.waitFor(() => expect(folder.pageKnown.length).toBeGreaterThan(before));
    await vi.advanceTimersByTimeAsync(0);
    await sync.settled();
    // Every note's file went with the state it was read at: one page holds what changed.
    expect([folder.pages.slice(before), folder.pageKnown.length]).toEqual([[undefined], before + 1]);
    expect(Object.keys(folder.pageKnown[before]).sort()).toEqual(['a.md', 'b.md', 'c.md', 'd.md']);
    expect(r.notes()).toEqual({ 'a.md': 'a', 'b.md': 'b\nline', 'c.md': 'c, changed while closed' });
    const writes = vi.spyOn(folder, 'writeNote');
    await vi.advanceTimersByTimeAsync(3000);
    expect(writes).not.toHaveBeenCalled();
    // The file left unread keeps its line endings when the note is next written.
    const b = r.store.getSnapshot().files.find((f) => f.path === 'b.md')!;
    r.store.openFile(b.id);
    r.store.updateContent(b.id, 'b, edited\nline');
    await vi.advanceTimersByTimeAsync(3000);
    await sync.settled();
    expect(writes.mock.calls.map(([path, content]) => [path, content])).toEqual([['b.md', 'b, edited\r\nline']]);
    sync.stop();
  });
});
