// Browser folder sync: mirrors notes into a folder the user picks with the File System
// Access API. One handle per page; every operation but restore/connect/disconnect asks
// for read-write permission first and silently does nothing without it.
import { browserDb, type KavroDb } from './db';
import { fileSlug, newId } from './paths';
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
export async function resolveDir(root: DirHandle, path: string | undefined, create: boolean): Promise<DirHandle | null> {
  try {
    let dir = root;
    for (const part of (path ?? '').split('/').map((p) => p.trim()).filter(Boolean)) {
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
            id: newId('f_'), name: name.replace(NOTE_EXT, ''), content, dir: 'auto', autoNamed: false,
            createdAt: now, updatedAt: now, order: now, ...(prefix ? { folder: prefix } : {}),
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

/** The page's one synced folder. */
export class FolderSync {
  private handle: DirHandle | null = null;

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

  async writeNote(note: NoteRecord, previous?: NoteRecord): Promise<void> {
    const root = await this.root();
    if (!root) return;
    const dir = await resolveDir(root, note.folder, true);
    const name = fileName(note.name);
    let written = false;
    try {
      if (dir) {
        await writeFile(dir, name, note.content);
        written = true;
      }
    } catch {
      /* retried by the next change */
    }
    // The old file goes only once the new one is safely there.
    if (!written || !previous || (previous.folder === note.folder && previous.name === note.name)) return;
    const prevName = fileName(previous.name);
    if (prevName === name && sameDir(previous.folder, note.folder)) return;
    const prevDir = await resolveDir(root, previous.folder, false);
    await prevDir?.removeEntry(prevName).catch(() => {});
  }

  async removeNote(note: Pick<NoteRecord, 'name' | 'folder'>): Promise<void> {
    const root = await this.root();
    if (!root) return;
    const dir = await resolveDir(root, note.folder, false);
    await dir?.removeEntry(fileName(note.name)).catch(() => {});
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

function sameDir(a: string | undefined, b: string | undefined): boolean {
  const norm = (p: string | undefined) => (p ?? '').split('/').map((s) => s.trim()).filter(Boolean).join('/');
  return norm(a) === norm(b);
}

async function removeDir(root: DirHandle, path: string): Promise<void> {
  const parts = path.split('/').map((p) => p.trim()).filter(Boolean);
  const name = parts.pop();
  if (!name) return;
  const parent = await resolveDir(root, parts.join('/'), false);
  await parent?.removeEntry(name, { recursive: true }).catch(() => {});
}

/** The page's shared folder sync. */
export const folderSync = new FolderSync();
