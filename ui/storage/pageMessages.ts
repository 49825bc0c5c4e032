// Notes changes between pages of one browser profile (tabs of the browser build), over the
// "kavro-sync" channel.
//
// Invariants:
// - Every note record a persist pass writes is posted, and so is every id it deletes; a page
//   never applies its own posts.
// - A posted record is checked like any record from outside (the other page may run another
//   version) and replaces the held one only when it is newer (`updatedAt`), so a late copy never
//   undoes a later edit.
// - An id deleted forever, on this page or another, stays deleted: copies of it posted before
//   the deletion reached the sender are dropped, even when it was the last note.
// - An applied record counts as persisted (the sending page wrote it), so this page does not
//   write it back.
// - Messages are a courtesy: a closed channel loses them, the database still has every note.
// - A very large note is not sent whole (a copy of its text per page and per pass): it is
//   announced by id and `updatedAt` once its record is in the database, and a page that holds
//   an older copy reads the record from there. Pages that do not know the notice ignore it.
import { LARGE_NOTE_CHARS } from './persistPass';
import { checkNote } from './records';
import type { NoteRecord } from './types';

export const SYNC_CHANNEL = 'kavro-sync';

export type SyncMessage =
  | { type: 'file'; senderId: string; file: NoteRecord }
  | { type: 'delete'; senderId: string; id: string }
  | { type: 'written'; senderId: string; id: string; updatedAt: number };

/** Whether a note goes to other pages as a notice rather than whole. */
export function announcedOnly(note: NoteRecord): boolean {
  return note.content.length > LARGE_NOTE_CHARS;
}

/** The parts of BroadcastChannel the store uses. */
export interface SyncChannel {
  postMessage(message: SyncMessage): void;
  onmessage: ((ev: MessageEvent) => void) | null;
  close(): void;
}

/** What a message from another page does to this page's notes. */
export type PageChange =
  | { type: 'file'; file: NoteRecord; files: NoteRecord[] }
  | { type: 'delete'; id: string; files: NoteRecord[] | null; activeId: string | null };

export function defaultChannel(): SyncChannel | null {
  if (typeof BroadcastChannel === 'undefined') return null;
  try {
    return new BroadcastChannel(SYNC_CHANNEL) as unknown as SyncChannel;
  } catch {
    return null;
  }
}

export class PageMessages {
  private readonly senderId = Math.random().toString(36).slice(2);
  /** Ids deleted forever, here or on another page: copies of them from other pages are stale. */
  private readonly gone = new Set<string>();

  constructor(
    private channel: SyncChannel | null,
    onMessage: (data: unknown) => void,
  ) {
    if (channel) channel.onmessage = (ev) => onMessage(ev.data);
  }

  /** The note was deleted forever on this page. */
  markGone(id: string): void {
    this.gone.add(id);
  }

  /** Sends the note as a persist pass writes it; a very large one waits for `postWritten`. */
  postFile(file: NoteRecord): void {
    if (announcedOnly(file)) return;
    this.post({ type: 'file', senderId: this.senderId, file });
  }

  /** The notes are in the database now: the very large ones among them are announced. */
  postWritten(files: readonly NoteRecord[]): void {
    for (const f of files)
      if (announcedOnly(f)) this.post({ type: 'written', senderId: this.senderId, id: f.id, updatedAt: f.updatedAt });
  }

  /**
   * The id of the note a received notice asks this page to read from the database: one it
   * holds an older copy of, or none; null when there is nothing to read.
   */
  announcedFor(data: unknown, files: readonly NoteRecord[]): string | null {
    const msg = data as SyncMessage | null;
    if (!msg || typeof msg !== 'object' || msg.senderId === this.senderId || msg.type !== 'written') return null;
    if (typeof msg.id !== 'string' || typeof msg.updatedAt !== 'number' || this.gone.has(msg.id)) return null;
    const held = files.find((f) => f.id === msg.id);
    return held && held.updatedAt >= msg.updatedAt ? null : msg.id;
  }

  postDelete(id: string): void {
    this.post({ type: 'delete', senderId: this.senderId, id });
  }

  private post(message: SyncMessage): void {
    try {
      this.channel?.postMessage(message);
    } catch {
      /* a closed channel loses the message; the database still has the note */
    }
  }

  /** The change a received message makes to `files`, or null when it makes none. */
  changeFor(data: unknown, files: readonly NoteRecord[], activeId: string | null): PageChange | null {
    const msg = data as SyncMessage | null;
    if (!msg || typeof msg !== 'object' || msg.senderId === this.senderId) return null;
    if (msg.type === 'file') {
      const checked = checkNote(msg.file);
      if (!checked || checked.note.id !== (msg.file as { id?: unknown }).id) return null;
      const file = checked.note;
      if (this.gone.has(file.id)) return null; // a copy sent before its deletion reached that page
      const held = files.find((f) => f.id === file.id);
      if (held && held.updatedAt >= file.updatedAt) return null;
      return { type: 'file', file, files: held ? files.map((f) => (f.id === file.id ? file : f)) : [...files, file] };
    }
    if (msg.type === 'delete' && typeof msg.id === 'string') {
      // Deleted forever means on every page: keeping it here, even as the last note, would
      // write it back with this page's next change.
      this.gone.add(msg.id);
      if (!files.some((f) => f.id === msg.id)) return { type: 'delete', id: msg.id, files: null, activeId };
      const rest = files.filter((f) => f.id !== msg.id);
      return {
        type: 'delete',
        id: msg.id,
        files: rest,
        activeId: activeId === msg.id ? (rest.find((f) => !f.trashed)?.id ?? null) : activeId,
      };
    }
    return null;
  }

  close(): void {
    if (!this.channel) return;
    this.channel.onmessage = null;
    this.channel.close();
    this.channel = null;
  }
}
