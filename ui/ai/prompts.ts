/** Every text the assistant sends, word for word, and the selection actions of the editor. */
export interface SelectionAction {
  id: 'improve' | 'summarize' | 'continue' | 'translate';
  label: string;
  mode: 'replace' | 'append';
  system: string;
}

export const SELECTION_ACTIONS: readonly SelectionAction[] = [
  {
    id: 'improve',
    label: 'Improve',
    mode: 'replace',
    system:
      "You are a precise editor. Rewrite the user's text to be clearer and more concise. Preserve meaning, tone, language, and Markdown. Return only the rewritten text.",
  },
  {
    id: 'summarize',
    label: 'Summarize',
    mode: 'append',
    system: "Summarize the user's text into a few tight bullet points, in the same language. Return only Markdown bullets.",
  },
  {
    id: 'continue',
    label: 'Continue',
    mode: 'append',
    system: "Continue the user's text naturally in the same voice and language. Return only the continuation.",
  },
  {
    id: 'translate',
    label: 'Translate',
    mode: 'replace',
    system:
      "Translate the user's text to English if it is not English, otherwise to Modern Standard Arabic. Preserve Markdown. Return only the translation.",
  },
];

export const TITLE_SYSTEM = 'Generate a concise 3-6 word title for this note. Return only the title — no quotes or trailing punctuation.';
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
  return answer
    .trim()
    .replace(/^["']/, '')
    .replace(/["']$/, '')
    .slice(0, 60);
}
