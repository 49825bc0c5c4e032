// Snapshot history as views read it: a note's versions, newest first, and their age label.
import { browserDb, type KavroDb } from './db';
import type { SnapshotRecord } from './types';

/** A note's snapshots, newest first; empty when they cannot be read. */
export function listSnapshots(fileId: string, db: KavroDb = browserDb): Promise<SnapshotRecord[]> {
  return db.listSnapshots(fileId);
}

/** "just now", "5m ago", "3h ago" or "2d ago" for a snapshot taken at `createdAt`. */
export function snapshotAge(createdAt: number, now: number = Date.now()): string {
  const s = Math.round((now - createdAt) / 1000);
  if (s < 60) return 'just now';
  const m = Math.round(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.round(m / 60);
  if (h < 24) return `${h}h ago`;
  return `${Math.round(h / 24)}d ago`;
}
