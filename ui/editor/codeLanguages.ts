// Languages of fenced code blocks. Their list is loaded on the first fence rather than with
// the editor: it is a large part of the start-up code and most notes have no code at all.
import { LanguageDescription, LanguageSupport } from '@codemirror/language';
import { markdownLanguage } from '@codemirror/lang-markdown';

let known: readonly LanguageDescription[] | null = null;
let loading: Promise<readonly LanguageDescription[]> | null = null;
const waiting = new Map<string, LanguageDescription>();

function loadList(): Promise<readonly LanguageDescription[]> {
  // A list that cannot load leaves fences plain, rather than parsed again and again.
  loading ??= import('@codemirror/language-data').then(
    (m) => (known = m.languages),
    () => (known = []),
  );
  return loading;
}

/**
 * The language of a fence's info word, for the Markdown parser. Until the list is in, a
 * stand-in is returned: the parser skips the block and parses it again once the stand-in has
 * loaded, and by then the real answer (a language, or none) is known.
 */
export function codeLanguage(info: string): LanguageDescription | null {
  if (known) return LanguageDescription.matchLanguageName(known, info, true);
  let standIn = waiting.get(info);
  if (!standIn) {
    standIn = LanguageDescription.of({
      name: info,
      load: async () => {
        const found = LanguageDescription.matchLanguageName(await loadList(), info, true);
        waiting.delete(info);
        // Nothing parses with this support: the block is parsed again against the real list.
        return found ? found.load() : new LanguageSupport(markdownLanguage);
      },
    });
    waiting.set(info, standIn);
  }
  return standIn;
}
