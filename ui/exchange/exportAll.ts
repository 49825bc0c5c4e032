import type { NoteRecord } from '../storage/types';

export const EXPORT_ALL_FILE_NAME = 'kavro-notes.md';

/** Every untrashed note as one Markdown file, sections divided by "---". */
export function exportAllMarkdown(notes: readonly NoteRecord[]): string {
  return notes
    .filter((n) => !n.trashed)
    .map((n) => `# ${n.name || 'Untitled'}\n\n${n.content.trim()}\n`)
    .join('\n\n---\n\n');
}
