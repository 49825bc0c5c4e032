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

  /** Keeps the note's text when its spacing has passed; null when nothing was kept. */
  keepIfDue(note: NoteRecord, now: number): Promise<void> | null {
    if (note.trashed || note.content === '') return null;
    const last = this.times.get(note.id);
    if (last !== undefined && now - last <= SNAPSHOT_SPACING_MS) return null;
    return this.keepNow(note, now);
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
