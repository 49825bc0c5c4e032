/** The JSON backup ("kavro-vault.json"): untrashed notes and settings, never the API key. */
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

/** The notes and settings of a backup file's text, or null when it is not one. */
export function readBackup(text: string): { files: NoteRecord[]; settings: Partial<Settings> | undefined } | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return null;
  const b = parsed as { kavro?: unknown; files?: unknown; settings?: unknown };
  if (b.kavro !== 'vault' || !Array.isArray(b.files)) return null;
  const settings = b.settings && typeof b.settings === 'object' ? (b.settings as Partial<Settings>) : undefined;
  return { files: b.files.filter(isNoteRecord), settings };
}

/** Keeps only records a note can be made of; a hand-edited or hostile file may hold anything. */
function isNoteRecord(raw: unknown): raw is NoteRecord {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return false;
  const n = raw as Record<string, unknown>;
  return (
    typeof n.id === 'string' && n.id !== '' && typeof n.name === 'string' && typeof n.content === 'string' &&
    typeof n.updatedAt === 'number' && typeof n.createdAt === 'number' &&
    (n.folder === undefined || typeof n.folder === 'string')
  );
}
