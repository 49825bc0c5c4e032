// Browser folder sync: mirrors notes into a folder the user picks with the File System
// Access API. One handle per page; every operation but restore/connect/disconnect asks
// for read-write permission first and silently does nothing without it.
import { browserDb, type KavroDb } from './db';
import { fileSlug, freePath, newId, normalizeFolder, pathKey } from './paths';
import type { NoteRecord } from './types';

// The parts of the File System Access API used here; not all are in TypeScript's DOM lib.
type Permission = 'granted' | 'denied' | 'prompt';
interface PermissionHandle {
  queryPermission?(d: { mode: 'readwrite' }): Promise<Permission>;
  requestPermission?(d: { mode: 'readwrite' }): Promise<Permission>;
}
export interface DirHandle extends PermissionHandle {
  readonly kind: 'directory';
  readonly name: string;
  getDirectoryHandle(name: string, o?: { create?: boolean }): Promise<DirHandle>;
  getFileHandle(name: string, o?: { create?: boolean }): Promise<FileHandle>;
  removeEntry(name: string, o?: { recursive?: boolean }): Promise<void>;
  entries(): AsyncIterable<[string, DirHandle | FileHandle]>;
}
export interface FileHandle extends PermissionHandle {
  readonly kind: 'file';
  readonly name: string;
  getFile(): Promise<File>;
  createWritable(): Promise<{ write(data: Blob | string): Promise<void>; close(): Promise<void> }>;
}
type Picker = (o: { mode: 'readwrite' }) => Promise<DirHandle>;

export interface ScanResult {
  notes: NoteRecord[];
  folders: string[];
}

const NOTE_EXT = /\.(md|markdown|txt)$/i;

function picker(): Picker | undefined {
  const p = (globalThis as { showDirectoryPicker?: Picker }).showDirectoryPicker;
  return typeof p === 'function' ? p.bind(globalThis) : undefined;
}

async function permission(h: PermissionHandle, ask: boolean): Promise<boolean> {
  // Handles without the permission calls (the origin-private folder) are always ours.
  if (typeof h.queryPermission !== 'function') return true;
  if ((await h.queryPermission({ mode: 'readwrite' })) === 'granted') return true;
  if (!ask || typeof h.requestPermission !== 'function') return false;
  return (await h.requestPermission({ mode: 'readwrite' })) === 'granted';
}

/** Walks to a sub-directory; null on any failure. */
export async function resolveDir(
  root: DirHandle,
  path: string | undefined,
  create: boolean,
): Promise<DirHandle | null> {
  try {
    let dir = root;
    for (const part of (path ?? '')
      .split('/')
      .map((p) => p.trim())
      .filter(Boolean)) {
      dir = await dir.getDirectoryHandle(part, { create });
    }
    return dir;
  } catch {
    return null;
  }
}

/** Notes and folder paths below a directory, hidden entries skipped, in listing order. */
export async function scanFolder(root: DirHandle, now = Date.now()): Promise<ScanResult> {
  const out: ScanResult = { notes: [], folders: [] };
  const walk = async (dir: DirHandle, prefix: string) => {
    for await (const [name, entry] of dir.entries()) {
      if (name.startsWith('.')) continue;
      if (entry.kind === 'directory') {
        const path = prefix ? `${prefix}/${name}` : name;
        out.folders.push(path);
        await walk(entry, path);
      } else if (NOTE_EXT.test(name)) {
        try {
          const content = await (await entry.getFile()).text();
          out.notes.push({
            id: newId('f_'),
            name: name.replace(NOTE_EXT, ''),
            content,
            dir: 'auto',
            autoNamed: false,
            createdAt: now,
            updatedAt: now,
            order: now,
            ...(prefix ? { folder: prefix } : {}),
          });
        } catch {
          /* unreadable files are skipped */
        }
      }
    }
  };
  await walk(root, '');
  return out;
}

async function writeFile(dir: DirHandle, name: string, data: Blob | string): Promise<void> {
  const fh = await dir.getFileHandle(name, { create: true });
  const w = await fh.createWritable();
  await w.write(data);
  await w.close();
}

async function copyInto(from: DirHandle, to: DirHandle): Promise<void> {
  for await (const [name, entry] of from.entries()) {
    if (entry.kind === 'directory') await copyInto(entry, await to.getDirectoryHandle(name, { create: true }));
    else await writeFile(to, name, await entry.getFile());
  }
}

const fileName = (name: string) => fileSlug(name) + '.md';

/** The file a note has in the synced folder, and the name it was given for. */
interface Placed {
  dir: string;
  file: string;
  want: string;
}

/** The page's one synced folder. */
export class FolderSync {
  private handle: DirHandle | null = null;
  // Two notes of one name get files of their own ("Ideas.md", "Ideas-2.md"), as in the
  // desktop sync; names given stay while the note keeps its name and folder.
  private readonly placed = new Map<string, Placed>();
  private readonly taken = new Map<string, Set<string>>();

  constructor(private readonly db: KavroDb = browserDb) {}

  isAvailable(): boolean {
    return !!picker();
  }
  hasFolder(): boolean {
    return this.handle !== null;
  }

  /** Takes back the stored handle; connected only when permission is already granted. */
  async restore(): Promise<boolean> {
    try {
      const h = await this.db.readMeta<DirHandle | null>('folderHandle', null);
      if (!h) return false;
      this.handle = h;
      return await permission(h, false);
    } catch {
      return false;
    }
  }

  /** Opens the picker (rejects on cancel), keeps the handle and scans it. */
  async connect(): Promise<ScanResult> {
    const pick = picker();
    if (!pick) throw new Error('Folder sync is not available in this browser.');
    return this.use(await pick({ mode: 'readwrite' }));
  }

  /** Holds a handle as connect does, without the picker (also what tests drive). */
  async use(handle: DirHandle): Promise<ScanResult> {
    this.handle = handle;
    await this.db.putMeta('folderHandle', handle);
    return scanFolder(handle);
  }

  async disconnect(): Promise<void> {
    this.handle = null;
    await this.db.putMeta('folderHandle', null);
  }

  private async root(): Promise<DirHandle | null> {
    const h = this.handle;
    if (!h) return null;
    try {
      return (await permission(h, true)) ? h : null;
    } catch {
      return null;
    }
  }

  /** Gives each note its own file name, in collection order, keeping the names given already. */
  place(notes: readonly NoteRecord[]): void {
    for (const n of notes) if (!this.placed.has(n.id)) this.placeOne(n);
  }

  private placeOne(note: Pick<NoteRecord, 'id' | 'name' | 'folder'>): Placed {
    const dir = normalizeFolder(note.folder);
    const want = fileName(note.name);
    const held = this.placed.get(note.id);
    if (held && held.dir === dir && held.want === want) return held;
    if (held) this.release(note.id);
    let names = this.taken.get(dir);
    if (!names) this.taken.set(dir, (names = new Set()));
    const placed = { dir, want, file: freePath(want, names) };
    names.add(pathKey(placed.file));
    this.placed.set(note.id, placed);
    return placed;
  }

  private release(id: string): void {
    const held = this.placed.get(id);
    if (!held) return;
    this.placed.delete(id);
    this.taken.get(held.dir)?.delete(pathKey(held.file));
  }

  private held(dir: string, file: string): boolean {
    return this.taken.get(dir)?.has(pathKey(file)) ?? false;
  }

  async writeNote(note: NoteRecord, previous?: NoteRecord): Promise<void> {
    // Named before the first wait, so notes written side by side never pick one name.
    const before =
      this.placed.get(note.id) ??
      (previous && { dir: normalizeFolder(previous.folder), file: fileName(previous.name), want: '' });
    const now = this.placeOne(note);
    const root = await this.root();
    if (!root) return;
    const dir = await resolveDir(root, now.dir, true);
    let written = false;
    try {
      if (dir) {
        await writeFile(dir, now.file, note.content);
        written = true;
      }
    } catch {
      /* retried by the next change */
    }
    // The old file goes only once the new one is safely there, and never while another note holds it.
    if (!written || !before || (before.dir === now.dir && pathKey(before.file) === pathKey(now.file))) return;
    if (this.held(before.dir, before.file)) return;
    const prevDir = await resolveDir(root, before.dir, false);
    await prevDir?.removeEntry(before.file).catch(() => {});
  }

  async removeNote(note: Pick<NoteRecord, 'id' | 'name' | 'folder'>): Promise<void> {
    const placed = this.placed.get(note.id) ?? {
      dir: normalizeFolder(note.folder),
      file: fileName(note.name),
      want: '',
    };
    this.release(note.id);
    // Another note of the same name has that file: it stays.
    if (this.held(placed.dir, placed.file)) return;
    const root = await this.root();
    if (!root) return;
    const dir = await resolveDir(root, placed.dir, false);
    await dir?.removeEntry(placed.file).catch(() => {});
  }

  async createFolder(path: string): Promise<void> {
    const root = await this.root();
    if (root) await resolveDir(root, path, true);
  }

  async deleteFolder(path: string): Promise<void> {
    const root = await this.root();
    if (root) await removeDir(root, path);
  }

  async moveFolder(from: string, to: string): Promise<void> {
    const root = await this.root();
    if (!root) return;
    try {
      const source = await resolveDir(root, from, false);
      const target = await resolveDir(root, to, true);
      if (!target || !source) return;
      await copyInto(source, target);
      await removeDir(root, from);
    } catch {
      /* ignored, as every folder sync error */
    }
  }
}

async function removeDir(root: DirHandle, path: string): Promise<void> {
  const parts = path
    .split('/')
    .map((p) => p.trim())
    .filter(Boolean);
  const name = parts.pop();
  if (!name) return;
  const parent = await resolveDir(root, parts.join('/'), false);
  await parent?.removeEntry(name, { recursive: true }).catch(() => {});
}

/** The page's shared folder sync. */
export const folderSync = new FolderSync();
