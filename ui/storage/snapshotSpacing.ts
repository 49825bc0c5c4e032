// When a note's text goes into its version history.
//
// Invariants:
// - A persist pass keeps a version of a changed, non-empty, visible note only when the last
//   version it kept of that note is more than SNAPSHOT_SPACING_MS old, so steady typing gives
//   one version per 90 s, not one per pause.
// - Before text is replaced from elsewhere (an outside change, a restored conflict), `keepNow`
//   keeps the current text whatever the spacing: displaced words are always in the history.
// - The spacing is per page and per note; forgetting a note (deleted forever, all data
//   cleared) starts its spacing afresh.
import type { KavroDb } from './db';
import type { NoteRecord } from './types';

export const SNAPSHOT_SPACING_MS = 90_000;

export class SnapshotSpacing {
  private times = new Map<string, number>();

  constructor(private readonly db: KavroDb) {}

  /**
   * Whether a version of the note is due now; when it is, it counts as kept from `now` on, and
   * the caller writes it (several at once with `keepAll`).
   */
  due(note: NoteRecord, now: number): boolean {
    if (note.trashed || note.content === '') return false;
    const last = this.times.get(note.id);
    if (last !== undefined && now - last <= SNAPSHOT_SPACING_MS) return false;
    this.times.set(note.id, now);
    return true;
  }

  /** Writes a version of each note, in one transaction. */
  keepAll(notes: readonly NoteRecord[]): Promise<void> {
    return this.db.addSnapshots(notes.map((n) => ({ fileId: n.id, content: n.content, name: n.name })));
  }

  /** Keeps the note's text now, whatever the spacing. */
  keepNow(note: NoteRecord, now: number): Promise<void> {
    this.times.set(note.id, now);
    return this.db.addSnapshot(note.id, note.content, note.name);
  }

  forget(id: string): void {
    this.times.delete(id);
  }

  clear(): void {
    this.times = new Map();
  }
}
