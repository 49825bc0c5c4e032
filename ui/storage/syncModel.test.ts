// A model-based test of the notes store and the desktop sync against an in-memory notes folder,
// with fake timers: random runs of typing, switching, renaming, moving, trashing and restoring,
// and of other programs writing, appending, prepending, deleting, renaming and creating files,
// at random moments against the 250 ms watcher, 500 ms persist and 600 ms write timers. Every
// piece of text is a unique token, so after each run we can ask where each one ended up.
//
// KAVRO_MODEL_RUNS sets how many runs (a few seconds' worth by default; see the README for a
// long run). A counterexample fast-check shrinks goes into REGRESSIONS below.
import fc from 'fast-check';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DesktopSync, type DesktopSyncHost } from './desktopSync';
import type { KnownStates, ListingChange, ListingPage, StaleListing } from './listingChange';
import { isListablePath } from './paths';
import { freshDb, readyStore } from './test-helpers';
import type { NoteFile } from './types';

const RUNS = Number(process.env.KAVRO_MODEL_RUNS ?? 400);
// A run takes about 15 ms on a busy machine: the limit grows with the count, so a hang still fails soon.
vi.setConfig({ testTimeout: Math.max(60_000, RUNS * 100) });
const WATCH_GAP_MS = 250;

/** A file's state as the host reports it: every change gives a new one. */
interface State {
  size: number;
  mtimeNs: string;
  ctimeNs: string;
  ino: string;
}

/**
 * A notes folder in memory, with the host's file states, refusals (a write over a changed file,
 * a create over an existing one) and a watcher that reports each burst 250 ms after it ends.
 */
class Folder implements DesktopSyncHost {
  readonly files = new Map<string, string>();
  protected readonly states = new Map<string, State>();
  private handlers = new Set<() => void>();
  private burst: ReturnType<typeof setTimeout> | null = null;
  private stamp = 0;

  async listNotes(): Promise<Array<NoteFile & { state?: State }>> {
    return [...this.files]
      .filter(([path]) => isListablePath(path))
      .map(([path, content]) => {
        const slash = path.lastIndexOf('/');
        return {
          path,
          content,
          name: path.slice(slash + 1).replace(/\.md$/, ''),
          folder: slash < 0 ? null : path.slice(0, slash),
          state: this.states.get(path),
        };
      });
  }
  async writeNote(path: string, content: string, options: { expected?: State; exclusive?: boolean } = {}) {
    if (options.exclusive && this.files.has(path)) throw `A note already exists at ${path}`;
    if (options.expected && JSON.stringify(options.expected) !== JSON.stringify(this.states.get(path))) {
      throw `Changed on disk: ${path} was changed by another program`;
    }
    this.change(() => this.set(path, content));
    return { state: this.states.get(path) };
  }
  async deleteNote(path: string) {
    this.change(() => this.remove(path));
  }
  async renameNote(from: string, to: string) {
    if (this.files.has(to)) throw `A note already exists at ${to}`;
    const text = this.files.get(from);
    if (text === undefined) return;
    // A move keeps the inode, size and modification time; only the change time moves.
    const moved = { ...this.states.get(from)!, ctimeNs: String(++this.stamp) };
    this.change(() => {
      this.remove(from);
      this.files.set(to, text);
      this.states.set(to, moved);
    });
    return { state: moved };
  }
  /** Writes a file as any program would: a new state. */
  set(path: string, text: string) {
    this.files.set(path, text);
    const stamp = String(++this.stamp);
    this.states.set(path, { size: new TextEncoder().encode(text).length, mtimeNs: stamp, ctimeNs: stamp, ino: stamp });
  }
  remove(path: string) {
    this.files.delete(path);
    this.states.delete(path);
  }
  onNotesChanged(handler: () => void) {
    this.handlers.add(handler);
    return () => this.handlers.delete(handler);
  }
  /** Any change to the folder, ours or another program's, as the watcher sees it. */
  change(edit: () => void) {
    edit();
    if (this.burst) clearTimeout(this.burst);
    this.burst = setTimeout(() => {
      this.burst = null;
      for (const h of [...this.handlers]) h();
    }, WATCH_GAP_MS);
  }
}

/**
 * The host as it is: a watcher's journal of changed paths between listings, answers that hold
 * only what changed, pages for the import, and notifications that can be lost.
 */
class JournaledFolder extends Folder implements DesktopSyncHost {
  private seq = 0;
  private readonly journal = new Map<string, number>();
  private validFrom = 0;

  private saw(path: string) {
    this.journal.set(path, ++this.seq);
  }
  override set(path: string, text: string) {
    super.set(path, text);
    this.saw(path);
  }
  override remove(path: string) {
    super.remove(path);
    this.saw(path);
  }
  override async renameNote(from: string, to: string) {
    const answer = await super.renameNote(from, to);
    this.saw(to);
    return answer;
  }
  /** Notifications were lost: no cursor handed out before now can be answered. */
  lose() {
    this.validFrom = ++this.seq;
  }
  private differs(path: string, known: State | null | undefined) {
    return !known || JSON.stringify(known) !== JSON.stringify(this.states.get(path));
  }
  async listChanges(known: KnownStates, _since?: string, page?: ListingPage): Promise<ListingChange> {
    const cursor = `c${this.seq}`;
    const all = (await this.listNotes()).sort((a, b) => (a.path < b.path ? -1 : 1));
    const listed = new Set(all.map((f) => f.path));
    const vanished = Object.keys(known).filter((p) => !listed.has(p));
    if (!page) return { cursor, notes: all.filter((f) => this.differs(f.path, known[f.path])), vanished };
    let i = page.after === undefined ? 0 : all.findIndex((f) => f.path > page.after!);
    if (i < 0) i = all.length;
    const notes: NoteFile[] = [];
    for (; i < all.length; i++) {
      if (!this.differs(all[i].path, known[all[i].path])) continue;
      if (notes.length === page.limit) break;
      notes.push(all[i]);
    }
    return {
      cursor,
      notes,
      vanished,
      seen: i,
      total: all.length,
      ...(i < all.length ? { next: all[i - 1].path } : {}),
    };
  }
  async listChangesSince(since: string, mine: KnownStates): Promise<ListingChange | StaleListing> {
    const from = /^c(\d+)$/.exec(since);
    if (!from || Number(from[1]) < this.validFrom) return { stale: true };
    const cursor = `c${this.seq}`;
    const looked = new Set([...this.journal].filter(([, at]) => at > Number(from[1])).map(([path]) => path));
    for (const [path, state] of Object.entries(mine)) if (!state) looked.add(path);
    const listing = new Map((await this.listNotes()).map((f) => [f.path, f]));
    const notes: NoteFile[] = [];
    const vanished: string[] = [];
    for (const path of looked) {
      const f = listing.get(path);
      if (f && this.differs(path, mine[path])) notes.push(f);
      else if (!f && isListablePath(path)) vanished.push(path);
    }
    return { cursor, notes, vanished };
  }
}

type Op =
  | { kind: 'type' }
  | { kind: 'switch'; pick: number }
  | { kind: 'new' }
  | { kind: 'rename'; pick: number }
  | { kind: 'move'; pick: number; folder: string }
  | { kind: 'trash'; pick: number }
  | { kind: 'restore'; pick: number }
  | {
      kind: 'outside-append' | 'outside-prepend' | 'outside-rewrite' | 'outside-delete' | 'outside-rename';
      pick: number;
    }
  | { kind: 'outside-create'; folder: string }
  | { kind: 'lost' }
  | { kind: 'wait'; ms: number };

const pick = fc.nat({ max: 7 });
const folder = fc.constantFrom('', 'work', 'work/2024', '.private');
const op: fc.Arbitrary<Op> = fc.oneof(
  { weight: 6, arbitrary: fc.constant<Op>({ kind: 'type' }) },
  { weight: 2, arbitrary: pick.map((p): Op => ({ kind: 'switch', pick: p })) },
  { weight: 1, arbitrary: fc.constant<Op>({ kind: 'new' }) },
  { weight: 1, arbitrary: pick.map((p): Op => ({ kind: 'rename', pick: p })) },
  { weight: 1, arbitrary: fc.record({ pick, folder }).map((r): Op => ({ kind: 'move', ...r })) },
  { weight: 1, arbitrary: pick.map((p): Op => ({ kind: 'trash', pick: p })) },
  { weight: 1, arbitrary: pick.map((p): Op => ({ kind: 'restore', pick: p })) },
  {
    weight: 3,
    arbitrary: fc
      .record({
        kind: fc.constantFrom(
          'outside-append',
          'outside-prepend',
          'outside-rewrite',
          'outside-delete',
          'outside-rename',
        ),
        pick,
      })
      .map((r) => r as Op),
  },
  { weight: 1, arbitrary: folder.map((f): Op => ({ kind: 'outside-create', folder: f })) },
  { weight: 1, arbitrary: fc.constant<Op>({ kind: 'lost' }) },
  {
    weight: 5,
    arbitrary: fc
      .constantFrom(0, 50, 100, 250, 300, 450, 550, 600, 650, 1000, 2500)
      .map((ms): Op => ({ kind: 'wait', ms })),
  },
);

async function advance(sync: DesktopSync, ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
  await sync.settled();
  await vi.advanceTimersByTimeAsync(0);
}

/**
 * Plays `ops` against a host that lists every note (or, `journaled`, answers only what changed),
 * then lets every timer run out, and checks where every token went.
 */
async function play(ops: Op[], journaled = false) {
  const folderFs = journaled ? new JournaledFolder() : new Folder();
  folderFs.set('Start.md', 'Start ⟨o0⟩');
  const db = freshDb();
  const store = await readyStore({ db });
  const sync = new DesktopSync(store, { host: folderFs }).start();
  await advance(sync, 0);

  let n = 0;
  const token = (who: 'u' | 'o') => `⟨${who}${++n}⟩`;
  // Where each token was typed or written, and what the user did to that note since.
  const typed = new Map<string, string>(); // token → note id
  const outside = new Map<string, string>(); // token → path written
  const userTouched = new Set<string>(); // note ids the user trashed, moved or renamed
  const userTrashed = new Set<string>(); // note ids the user moved to the Trash
  const overwritten = new Set<string>(); // tokens another program's rewrite replaced
  // Outside edits the user typed over before the sync took them in: both sides must survive,
  // merged, or the disk's in the note with the user's kept beside it as a conflict.
  const raced = new Set<string>();
  const tokenOwner = new Map<string, string>(); // outside token → the note whose file it went into
  let typingIn: string | null = null; // the note the user last chose or typed in

  const visible = () => store.getSnapshot().files;
  const nth = (i: number) => {
    const list = visible();
    return list.length ? list[i % list.length] : undefined;
  };
  const listedPaths = () => [...folderFs.files.keys()].filter(isListablePath);

  for (const o of ops) {
    const active = store.getSnapshot().activeFile;
    switch (o.kind) {
      case 'type':
        if (active) {
          // Typing over an outside edit the sync has not taken in yet: the save's conflict case.
          for (const [o2, id] of tokenOwner) if (id === active.id && !active.content.includes(o2)) raced.add(o2);
          const t = token('u');
          typed.set(t, active.id);
          store.updateContent(active.id, `${active.content} ${t}`);
          typingIn = active.id;
        }
        break;
      case 'switch': {
        const target = nth(o.pick);
        if (target) {
          store.openFile(target.id);
          typingIn = target.id;
        }
        break;
      }
      case 'new': {
        const created = store.newFile();
        const t = token('u');
        typed.set(t, created.id);
        store.updateContent(created.id, `Note ${t}`);
        typingIn = created.id;
        break;
      }
      case 'rename': {
        const target = nth(o.pick);
        if (target) {
          userTouched.add(target.id);
          store.renameFile(target.id, `Renamed ${n}`);
        }
        break;
      }
      case 'move': {
        const target = nth(o.pick);
        if (target) {
          userTouched.add(target.id);
          store.setFolder(target.id, o.folder);
        }
        break;
      }
      case 'trash': {
        const target = nth(o.pick);
        if (target) {
          userTouched.add(target.id);
          userTrashed.add(target.id);
          store.deleteFile(target.id);
          typingIn = store.getSnapshot().activeFile?.id ?? null; // the tab that took its place
        }
        break;
      }
      case 'restore': {
        const trashed = store.getSnapshot().trashedFiles;
        const target = trashed[o.pick % Math.max(1, trashed.length)];
        if (target) store.restoreFile(target.id);
        break;
      }
      case 'outside-create': {
        const t = token('o');
        const path = `${o.folder ? o.folder + '/' : ''}From outside ${n}.md`;
        outside.set(t, path);
        folderFs.change(() => folderFs.set(path, `From outside ${t}`));
        break;
      }
      case 'lost':
        if (folderFs instanceof JournaledFolder) folderFs.lose();
        break;
      case 'wait':
        break;
      default: {
        const paths = listedPaths();
        const path = paths[o.pick % Math.max(1, paths.length)];
        if (!path) break;
        const text = folderFs.files.get(path)!;
        if (o.kind === 'outside-delete') {
          for (const m of text.match(/⟨o\d+⟩/g) ?? []) overwritten.add(m);
          folderFs.change(() => folderFs.remove(path));
        } else if (o.kind === 'outside-rename') {
          // A name of its own: a rename over another file would be that program deleting it.
          const to = path.replace(/\.md$/, ` moved ${++n}.md`);
          for (const [t, p] of outside) if (p === path) outside.set(t, to);
          folderFs.change(() => {
            folderFs.remove(path);
            folderFs.set(to, text);
          });
        } else {
          const t = token('o');
          outside.set(t, path);
          const owner = visible().find((f) => f.path === path);
          if (owner) tokenOwner.set(t, owner.id);
          if (owner && owner.content !== text) raced.add(t);
          if (o.kind === 'outside-rewrite') for (const m of text.match(/⟨[uo]\d+⟩/g) ?? []) overwritten.add(m);
          const next =
            o.kind === 'outside-append'
              ? `${text}\n${t}`
              : o.kind === 'outside-prepend'
                ? `${t}\n${text}`
                : `Rewritten ${t}`;
          folderFs.change(() => folderFs.set(path, next));
        }
      }
    }
    if (o.kind === 'wait') await advance(sync, o.ms);
    else await vi.advanceTimersByTimeAsync(0);
    // A note that left the library (deleted outside, say) is no longer where the user types.
    if (typingIn && !visible().some((f) => f.id === typingIn)) typingIn = null;
  }
  // Quiet: every timer runs out and every listing is taken in.
  for (let i = 0; i < 4; i++) await advance(sync, 3000);
  await store.flush();

  const state = store.getSnapshot();
  const all = state.state.files;
  const disk = [...folderFs.files.values()].join('\n');
  // Kept versions the pill shows as "Changed on disk" are shown; the version history alone is
  // not: nobody told the user to look there.
  const kept = (n: (typeof all)[number] | undefined, t: string) => !!n?.conflicts?.some((c) => c.mine.includes(t));

  // Every character typed is in its note's file, or where the user sees it: the note itself when
  // it is in the Trash or has no file, or a kept version beside the disk's.
  for (const [t, id] of typed) {
    if (overwritten.has(t)) continue;
    const note = all.find((f) => f.id === id);
    const file = note?.path ? (folderFs.files.get(note.path) ?? '') : '';
    const found = file.includes(t) || ((note?.trashed || !note?.path) && note?.content.includes(t)) || kept(note, t);
    expect(found, `typed ${t} is lost or only in the history (note ${id}: ${JSON.stringify(note)})`).toBeTruthy();
  }
  // Every outside edit, typed over or not, is on disk, in a note or in a kept version, unless
  // another program removed it again or the user trashed the note whose file held it.
  for (const [t, path] of outside) {
    if (overwritten.has(t)) continue;
    const owner = tokenOwner.get(t) ?? all.find((f) => f.listedPath === path || f.path === path)?.id;
    if (owner && userTrashed.has(owner)) continue;
    const shown = disk.includes(t) || all.some((f) => f.content.includes(t) || kept(f, t));
    expect(
      shown,
      `outside edit ${t} in ${path}${raced.has(t) ? ', typed over,' : ''} is lost or only in the history`,
    ).toBe(true);
  }
  // No note in the Trash whose file is listed (and held by no visible note).
  const visiblePaths = new Set(state.files.map((f) => f.path));
  for (const note of state.trashedFiles) {
    if (note.path && folderFs.files.has(note.path) && !visiblePaths.has(note.path) && !userTouched.has(note.id)) {
      expect.fail(`${note.path} is listed, but its note is in the Trash`);
    }
  }
  // Every visible note with a file is at a path the listing finds, and shows that file's text.
  for (const note of state.files) {
    if (!note.path) continue;
    expect(isListablePath(note.path), note.path).toBe(true);
    expect(folderFs.files.get(note.path), `the file of "${note.name}"`).toBe(note.content);
  }
  // The caret is in the note the user was typing in, unless that note left the library.
  if (typingIn && state.files.some((f) => f.id === typingIn)) expect(state.activeFile?.id).toBe(typingIn);
  sync.stop();
  store.dispose();
}

// Counterexamples found and shrunk, kept so they stay fixed.
const REGRESSIONS: Op[][] = [
  // A write scheduled before the note went to the Trash, sent after it came back, over a newer outside edit.
  [
    { kind: 'type' },
    { kind: 'trash', pick: 0 },
    { kind: 'restore', pick: 0 },
    { kind: 'outside-append', pick: 0 },
    { kind: 'wait', ms: 0 },
  ],
  // Typing sent to a file renamed outside is refused; once the rename is followed it goes to the new name.
  [{ kind: 'outside-rename', pick: 0 }, { kind: 'type' }, { kind: 'new' }],
  // After our own move the file's state is unknown: a save then went over an outside append.
  [{ kind: 'move', pick: 0, folder: 'work' }, { kind: 'outside-append', pick: 0 }, { kind: 'type' }, { kind: 'new' }],
  // Our rename moved a file another program had just appended to: its state is not one to save over.
  [
    { kind: 'outside-append', pick: 0 },
    { kind: 'rename', pick: 0 },
    { kind: 'type' },
    { kind: 'new' },
    { kind: 'move', pick: 0, folder: '' },
  ],
  // Typing before and after a switch, into a note whose file was renamed outside.
  [{ kind: 'outside-rename', pick: 0 }, { kind: 'type' }, { kind: 'new' }, { kind: 'type' }],
  // An edit and a rename outside within one refresh (the note goes to the Trash, the file comes
  // in as a new one), then the note restored and its file renamed outside again.
  [
    { kind: 'outside-append', pick: 0 },
    { kind: 'outside-rename', pick: 0 },
    { kind: 'wait', ms: 550 },
    { kind: 'restore', pick: 0 },
    { kind: 'outside-rename', pick: 7 },
    { kind: 'switch', pick: 0 },
  ],
];

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] }));
afterEach(() => vi.useRealTimers());

describe('the store and the desktop sync against other programs', () => {
  it.each(REGRESSIONS.map((ops, i) => [i, ops] as const))('regression %i', async (_i, ops) => {
    await play([...ops]);
    await play([...ops], true);
  });

  it(`keep every piece of text where it belongs (${RUNS} random runs)`, async () => {
    await fc.assert(
      fc.asyncProperty(fc.array(op, { minLength: 1, maxLength: 40 }), fc.boolean(), async (ops, journaled) => {
        await play(ops, journaled);
      }),
      { numRuns: RUNS, endOnFailure: false },
    );
  });
});
