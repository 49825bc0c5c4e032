/** Every text the note-level assistant sends, word for word. (The selection bar's actions live with the editor.) */
export const TITLE_SYSTEM =
  'Generate a concise 3-6 word title for this note. Return only the title — no quotes or trailing punctuation.';
export const CONTINUE_SYSTEM =
  "Continue writing the user's note naturally from where it stops. Match the voice, language, and Markdown. Return only the continuation.";
export const SUMMARY_SYSTEM = 'Summarize this note in a few clear bullet points. Return Markdown.';
export const TRANSLATE_QUESTION = 'Translate to which language?';

export function translateSystem(language: string): string {
  return `Translate the note into ${language}. Preserve Markdown formatting. Return only the translation.`;
}

export function chatSystem(noteName: string, noteText: string): string {
  return `You are a helpful assistant answering questions about the user's note titled "${noteName}". Base answers on this note:\n\n${noteText}`;
}

/** An AI title answer made fit for a name: trimmed, one straight quote off each end, 60 characters. */
export function cleanTitle(answer: string): string {
  return answer.trim().replace(/^["']/, '').replace(/["']$/, '').slice(0, 60);
}
