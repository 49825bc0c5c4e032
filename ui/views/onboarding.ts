// Welcome and daily-reminder flags in localStorage; every access guarded.
import { localDate } from '../exchange/dates';

const ONBOARDED = 'kavro.onboarded';
const NUDGES = 'kavro.nudges';
const LAST_SEEN = 'kavro.lastSeen';

function read(key: string): string | null | undefined {
  try {
    return localStorage.getItem(key);
  } catch {
    return undefined; // unreadable storage: neither welcome nor nudge
  }
}

function write(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    /* unwritable storage: the welcome shows again next start */
  }
}

/** Whether the welcome dialog is due: the flag is missing (and storage is readable). */
export function needsWelcome(): boolean {
  return read(ONBOARDED) === null;
}

/** The welcome was closed. Today counts as seen, so a restart the same day says no "New day". */
export function markOnboarded(today = localDate()): void {
  write(ONBOARDED, '1');
  write(LAST_SEEN, today);
}

/** Once per page when the store is ready: whether to show the nudge; moves the last-seen day to today. */
export function checkNudge(today = localDate()): boolean {
  if (read(ONBOARDED) == null) return false;
  const on = read(NUDGES) !== 'off';
  const show = on && read(LAST_SEEN) !== today;
  write(LAST_SEEN, today);
  return show;
}

export function turnOffNudges(): void {
  write(NUDGES, 'off');
}
