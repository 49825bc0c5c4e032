// The status pill's states, in one list from the most to the least urgent: when several hold
// at once the pill shows the first. Later work adds its state here.
import type { SyncStatus } from './types';

/** Every state but "off", most urgent first. */
export const SYNC_PRECEDENCE = [
  'paused',
  'failed',
  'conflict',
  'saving',
  'saved',
  'idle',
] as const satisfies readonly SyncStatus[];

export interface SyncFlags {
  /** The notes folder is gone (an unmounted disk, a reset): the sync waits for it. */
  folderMissing: boolean;
  /** Why the last save of some note failed; that note's text is not on disk. */
  failure: string | null;
  /** A note's file changed on disk while it had unsaved typing; both texts are kept. */
  conflict: boolean;
  saving: boolean;
  /** A save finished in the last moments. */
  saved: boolean;
}

const HOLDS: Record<(typeof SYNC_PRECEDENCE)[number], (f: SyncFlags) => boolean> = {
  paused: (f) => f.folderMissing,
  failed: (f) => f.failure !== null,
  conflict: (f) => f.conflict,
  saving: (f) => f.saving,
  saved: (f) => f.saved,
  idle: () => true,
};

export function syncStatusOf(flags: SyncFlags): SyncStatus {
  return SYNC_PRECEDENCE.find((s) => HOLDS[s](flags)) ?? 'idle';
}

/** A rejection as text: the host rejects with the text itself, the browser with errors. */
export function errorText(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof error === 'string' ? error : typeof message === 'string' ? message : String(error);
}

/** A host error text without its error number: "Permission denied (os error 13)" → "Permission denied". */
export function failureReason(error: unknown): string {
  return errorText(error).replace(/\s*\(os error \d+\)\s*$/, '') || 'unknown error';
}

/** The pill's words for a state. */
export function syncLabel(status: Exclude<SyncStatus, 'off'>, failure: string | null): string {
  switch (status) {
    case 'paused':
      return 'Notes folder missing · paused';
    case 'failed':
      return `Not saved: ${failure ?? 'unknown error'}`;
    case 'conflict':
      return 'Changed on disk';
    case 'saving':
      return 'Saving…';
    case 'saved':
      return 'Saved to folder';
    case 'idle':
      return 'Synced';
  }
}
