// Builders and stand-ins shared by the storage tests.
import { IDBFactory } from 'fake-indexeddb';
import { KavroDb } from './db';
import { FolderSync } from './folderSync';
import type { SyncChannel, SyncMessage } from './pageMessages';
import { createNotesStore, type NotesStore, type NotesStoreOptions } from './store';
import type { NoteRecord } from './types';

let seq = 0;

/** A note record with every field defaulted; tests set only what they check. */
export function note(fields: Partial<NoteRecord> = {}): NoteRecord {
  seq += 1;
  return {
    id: `n${seq}`,
    name: `Note ${seq}`,
    content: '',
    dir: 'auto',
    autoNamed: false,
    createdAt: 1000 + seq,
    updatedAt: 1000 + seq,
    order: seq,
    ...fields,
  };
}

/** A database of its own, empty. */
export function freshDb(): KavroDb {
  return new KavroDb(new IDBFactory());
}

/** Channels joined like BroadcastChannel: a post reaches every other end, later. */
export function channelHub(): () => SyncChannel {
  const ends: SyncChannel[] = [];
  return () => {
    const end: SyncChannel = {
      onmessage: null,
      postMessage(message: SyncMessage) {
        const data = structuredClone(message);
        for (const other of ends) {
          if (other !== end) queueMicrotask(() => other.onmessage?.({ data } as MessageEvent));
        }
      },
      close() {
        ends.splice(ends.indexOf(end), 1);
      },
    };
    ends.push(end);
    return end;
  };
}

/** A started store over its own database, with no channel unless given. */
export async function readyStore(options: NotesStoreOptions = {}): Promise<NotesStore> {
  const db = options.db ?? freshDb();
  const store = createNotesStore({ channel: null, listenPage: false, folderSync: new FolderSync(db), ...options, db });
  await store.start();
  return store;
}

/** Puts records straight into a database, as an earlier session would have left them. */
export async function seed(db: KavroDb, files: NoteRecord[], meta: Record<string, unknown> = {}): Promise<void> {
  for (const f of files) await db.put('files', f);
  for (const [key, value] of Object.entries(meta)) await db.put('meta', { key, value });
}
