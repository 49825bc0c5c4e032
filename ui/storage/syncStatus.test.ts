import { describe, expect, it } from 'vitest';
import { failureReason, syncStatusOf, type SyncFlags } from './syncStatus';

const none: SyncFlags = { folderMissing: false, failure: null, conflict: false, saving: false, saved: false };

describe('the status pill', () => {
  it.each([
    [{}, 'idle'],
    [{ saved: true }, 'saved'],
    [{ saved: true, saving: true }, 'saving'],
    [{ saving: true, conflict: true }, 'conflict'],
    [{ conflict: true, failure: 'Permission denied' }, 'failed'],
    [{ failure: 'Permission denied', folderMissing: true, saving: true, saved: true, conflict: true }, 'paused'],
  ] as const)('%o shows %s', (flags, status) => {
    expect(syncStatusOf({ ...none, ...flags })).toBe(status);
  });

  it('names the reason without the error number', () => {
    expect(failureReason('Permission denied (os error 13)')).toBe('Permission denied');
    expect(failureReason(new Error('No space left on device (os error 28)'))).toBe('No space left on device');
  });
});
