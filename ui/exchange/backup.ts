/** The JSON backup ("kavro-vault.json"): untrashed notes and settings, never the API key. */
import { checkNotes, checkSettings, tallyMessage, type RecordTally } from '../storage/records';
import type { NoteRecord, Settings } from '../storage/types';

export const BACKUP_FILE_NAME = 'kavro-vault.json';
export const NOT_A_BACKUP = "That doesn't look like a Kavro backup file.";

export interface Backup {
  kavro: 'vault';
  version: 1;
  exportedAt: number;
  files: NoteRecord[];
  settings: Settings;
}

export function buildBackup(notes: readonly NoteRecord[], settings: Settings, now = Date.now()): string {
  const backup: Backup = {
    kavro: 'vault',
    version: 1,
    exportedAt: now,
    files: notes.filter((n) => !n.trashed),
    // Neither the key nor where it is kept: a backup is restored on other machines.
    settings: { ...settings, ai: { provider: settings.ai.provider, model: settings.ai.model, apiKey: '' } },
  };
  return JSON.stringify(backup, null, 2);
}

/**
 * The notes and settings of a backup file's text, or null when it is not one. Each note record
 * is checked: damaged ones are mended or left out, and `tally` says how many.
 */
export function readBackup(
  text: string,
): { files: NoteRecord[]; settings: Partial<Settings> | undefined; tally: RecordTally } | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return null;
  const b = parsed as { kavro?: unknown; files?: unknown; settings?: unknown };
  if (b.kavro !== 'vault' || !Array.isArray(b.files)) return null;
  const { notes, tally } = checkNotes(b.files);
  const settings =
    b.settings && typeof b.settings === 'object' && !Array.isArray(b.settings) ? checkSettings(b.settings) : undefined;
  return { files: notes, settings, tally };
}

/** What to tell the user after reading a backup; null when every record was sound. */
export function backupMessage(backup: { files: NoteRecord[]; tally: RecordTally }): string | null {
  const damage = tallyMessage(backup.tally);
  if (backup.files.length === 0) return damage ? `Nothing was restored. ${damage}` : null;
  return damage;
}
