import { useNotesStore } from '../storage/react';
import type { NotesSnapshot, SyncStatus } from '../storage/types';

const saveError = (s: NotesSnapshot) => s.saveError;

/** Where the note's text is: the folder sync's status inside the host, else a failed database write. */
export function SyncPill({ status, label }: { status: SyncStatus; label: string }) {
  const failed = useNotesStore(saveError);
  if (status !== 'off') {
    return (
      <div
        className={`kavro-sync is-${status}`}
        role="status"
        aria-live="polite"
        title="Saved to your notes folder. Your AI re-indexes it within about a second."
      >
        <span className="kavro-sync-dot" aria-hidden="true" />
        {label}
      </div>
    );
  }
  // In the browser the database is the notes' only home: a failed write there shows too.
  if (!failed) return null;
  return (
    <div className="kavro-sync is-failed" role="status" aria-live="polite">
      <span className="kavro-sync-dot" aria-hidden="true" />
      {`Not saved: ${failed}`}
    </div>
  );
}
