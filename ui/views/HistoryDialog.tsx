import { useEffect, useState } from 'react';
import type { SnapshotRecord } from '../storage/types';
import { Modal } from './Modal';
import { listSnapshots as readSnapshots, snapshotAge } from '../storage/snapshots';

export interface HistoryDialogProps {
  open: boolean;
  fileId: string | null;
  onClose: () => void;
  onRestore: (text: string) => void;
  /** Reads a note's snapshots, newest first; the browser database's by default. */
  listSnapshots?: (fileId: string) => Promise<SnapshotRecord[]>;
}

/** A note's earlier versions, newest first; choosing one puts its text back. */
export function HistoryDialog({ open, fileId, onClose, onRestore, listSnapshots = readSnapshots }: HistoryDialogProps) {
  // The versions and when they were read, which their ages count from.
  const [listed, setListed] = useState<{ snaps: SnapshotRecord[]; at: number }>({ snaps: [], at: 0 });
  useEffect(() => {
    if (!open || !fileId) {
      setListed({ snaps: [], at: 0 });
      return;
    }
    let live = true;
    listSnapshots(fileId)
      .catch(() => [])
      .then((list) => live && setListed({ snaps: list, at: Date.now() }));
    return () => {
      live = false;
    };
    // Read once per opening or note change; not refreshed while open.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, fileId]);
  const { snaps, at: now } = listed;
  const fmt = new Intl.NumberFormat();
  return (
    <Modal
      open={open}
      label="Version history"
      title="Version history"
      onClose={onClose}
      actions={
        <button type="button" className="kavro-btn" onClick={onClose}>
          Close
        </button>
      }
    >
      {snaps.length === 0 ? (
        <p className="kavro-hint">No snapshots yet. Kavro saves a version automatically as you keep writing.</p>
      ) : (
        snaps.map((s) => (
          <button
            key={s.id}
            type="button"
            className="kavro-snap"
            onClick={() => {
              onRestore(s.content);
              onClose();
            }}
          >
            {s.name || 'Untitled'}
            <span className="kavro-snap-when">
              {snapshotAge(s.createdAt, now)} · {fmt.format(s.content.length)} chars
            </span>
          </button>
        ))
      )}
    </Modal>
  );
}
