import { describe, expect, it, vi } from 'vitest';
import { FolderSync, type DirHandle, type FileHandle } from './folderSync';
import { freshDb, note, readyStore } from './test-helpers';

/** A folder of the File System Access API held in memory: path → text. */
function memoryDir(files: Map<string, string>, prefix = ''): DirHandle {
  const at = (name: string) => (prefix ? `${prefix}/${name}` : name);
  return {
    kind: 'directory',
    name: prefix,
    async getDirectoryHandle(name) {
      return memoryDir(files, at(name));
    },
    async getFileHandle(name) {
      const file: FileHandle = {
        kind: 'file',
        name,
        getFile: async () => new File([files.get(at(name)) ?? ''], name),
        createWritable: async () => ({
          write: async (d) => void files.set(at(name), String(d)),
          close: async () => {},
        }),
      };
      return file;
    },
    async removeEntry(name) {
      files.delete(at(name));
    },
    async *entries() {},
  };
}

describe('browser folder sync', () => {
  it('gives two notes of one name their own files, and trashing or renaming one leaves the other’s', async () => {
    const db = freshDb();
    const sync = new FolderSync(db);
    const files = new Map<string, string>();
    vi.spyOn(sync, 'connect').mockImplementation(() => sync.use(memoryDir(files)));
    const store = await readyStore({ db, folderSync: sync });
    const first = store.newFile({ name: 'Ideas', autoNamed: false, content: 'first' }).id;
    const second = store.newFile({ name: 'Ideas', autoNamed: false, content: 'second' }).id;
    await store.connectFolder();
    await store.whenPersisted();
    expect(Object.fromEntries([...files].filter(([k]) => k.startsWith('Ideas')))).toEqual({
      'Ideas.md': 'first',
      'Ideas-2.md': 'second',
    });

    store.deleteFile(first);
    await store.flush();
    await store.whenPersisted();
    expect(files.has('Ideas.md')).toBe(false);
    expect(files.get('Ideas-2.md')).toBe('second');

    store.restoreFile(first);
    store.renameFile(second, 'Other');
    await store.flush();
    await store.whenPersisted();
    expect(Object.fromEntries([...files].filter(([k]) => k !== 'Untitled.md' && k !== 'untitled.md'))).toEqual({
      'Ideas.md': 'first',
      'Other.md': 'second',
    });
    // A name that only another note's file carries is never removed for this one.
    await sync.removeNote(note({ id: 'stranger', name: 'Other' }));
    expect(files.has('Other.md')).toBe(true);
  });
});
