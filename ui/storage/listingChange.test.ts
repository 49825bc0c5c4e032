import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DesktopSync, type DesktopSyncHost } from './desktopSync';
import { fullListing, knownStates, type KnownStates, type ListingChange } from './listingChange';
import { readyStore } from './test-helpers';
import type { FileState, NoteFile } from './types';

/** A notes folder whose files carry states, answering list_notes as the host does. */
class StatefulFolder implements DesktopSyncHost {
  private files = new Map<string, { content: string; state: FileState }>();
  private clock = 0;
  private handlers = new Set<() => void>();
  changes: ListingChange[] = [];
  sent: KnownStates[] = [];

  constructor(initial: Record<string, string>) {
    for (const [path, content] of Object.entries(initial)) this.put(path, content);
  }
  put(path: string, content: string) {
    this.clock++;
    this.files.set(path, {
      content,
      state: { size: content.length, mtimeNs: `${this.clock}`, ctimeNs: `${this.clock}`, ino: `${this.clock}` },
    });
  }
  remove(path: string) {
    this.files.delete(path);
  }
  rename(from: string, to: string) {
    const f = this.files.get(from)!;
    this.files.delete(from);
    this.files.set(to, { ...f, state: { ...f.state, ctimeNs: `${++this.clock}` } });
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
  listChanges = vi.fn(async (known: KnownStates): Promise<ListingChange> => {
    this.sent.push(structuredClone({ ...known }));
    const same = (a: FileState | null | undefined, b: FileState) => !!a && JSON.stringify(a) === JSON.stringify(b);
    const change = {
      notes: this.listing().filter((f) => !same(known[f.path], f.state!)),
      vanished: Object.keys(known)
        .filter((p) => !this.files.has(p))
        .sort(),
    };
    this.changes.push(change);
    return change;
  });
  async writeNote(path: string, content: string) {
    this.put(path, content);
    return { state: this.files.get(path)!.state };
  }
  async deleteNote(path: string) {
    this.files.delete(path);
  }
  async renameNote(from: string, to: string) {
    this.rename(from, to);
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

describe('refreshing from what changed', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] }));
  afterEach(() => vi.useRealTimers());

  async function started(folder: StatefulFolder) {
    const store = await readyStore();
    const replaced = vi.fn();
    const sync = new DesktopSync(store, { host: folder, onActiveReplaced: replaced }).start();
    await vi.waitFor(() => expect(folder.listNotes).toHaveBeenCalled());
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
    return { store, sync, replaced, refresh, notes };
  }

  it('imports in full once, then takes in changes, new files and vanished ones from the change alone', async () => {
    const folder = new StatefulFolder({ 'a.md': 'a', 'b.md': 'b', 'dir/c.md': 'c', 'd.md': 'd' });
    const r = await started(folder);
    expect(folder.listChanges).not.toHaveBeenCalled();

    folder.put('b.md', 'b, edited elsewhere');
    folder.remove('d.md');
    folder.rename('dir/c.md', 'dir/c2.md');
    folder.put('e.md', 'e');
    await r.refresh();

    expect(folder.listNotes).toHaveBeenCalledTimes(1);
    // Every path came with the state the import read it at.
    expect(folder.sent[0]).toEqual(
      Object.fromEntries(['a.md', 'b.md', 'd.md', 'dir/c.md'].map((p) => [p, expect.objectContaining({ size: 1 })])),
    );
    expect(folder.changes[0].notes.map((f) => f.path)).toEqual(['b.md', 'dir/c2.md', 'e.md']);
    expect(r.notes()).toEqual({ 'a.md': 'a', 'b.md': 'b, edited elsewhere', 'dir/c2.md': 'c', 'e.md': 'e' });
    // The renamed file's note follows it; only the deleted one goes to the Trash.
    expect(
      r.store
        .getSnapshot()
        .state.files.filter((f) => f.trashed)
        .map((f) => f.path),
    ).toEqual(['d.md']);

    // The next refresh knows the states the last one read: nothing changed, nothing is sent back.
    await r.refresh();
    expect(folder.sent[1]['b.md']).toEqual(folder.listing().find((f) => f.path === 'b.md')!.state);
    expect(folder.changes[1]).toEqual({ notes: [], vanished: [] });
    expect(r.notes()).toEqual({ 'a.md': 'a', 'b.md': 'b, edited elsewhere', 'dir/c2.md': 'c', 'e.md': 'e' });
  });

  it('takes the echo of its own write as no change, and an edit typed but not written survives', async () => {
    const folder = new StatefulFolder({ 'a.md': 'a' });
    const r = await started(folder);
    const id = r.store.getSnapshot().state.files.find((f) => f.path === 'a.md')!.id;
    r.store.openFile(id);
    r.store.updateContent(id, 'a, typed');
    await vi.advanceTimersByTimeAsync(1000);
    await r.sync.settled();
    await r.refresh();
    expect(r.notes()).toEqual({ 'a.md': 'a, typed' });
    expect(r.replaced).not.toHaveBeenCalled();

    r.store.updateContent(id, 'a, typed more');
    await r.refresh();
    expect(r.notes()).toEqual({ 'a.md': 'a, typed more' });
  });
});
