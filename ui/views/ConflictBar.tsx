/**
 * Shown while a change on disk displaced text the user had not saved: the disk version is in
 * the editor, the user's own is one click away. Older displaced versions wait their turn.
 */
export function ConflictBar({ count, onResolve }: { count: number; onResolve: (restore: boolean) => void }) {
  if (count === 0) return null;
  return (
    <div className="kavro-nudge kavro-conflict" role="alert">
      <span>This note changed on disk. Your version:{count > 1 ? ` (${count} kept)` : ''}</span>
      <button type="button" className="kavro-btn is-primary" onClick={() => onResolve(true)}>
        Restore
      </button>
      <button type="button" className="kavro-btn" onClick={() => onResolve(false)}>
        Keep disk version
      </button>
    </div>
  );
}
