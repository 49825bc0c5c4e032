// Finding text with the letter case ignored, for searches over every note.

let blindQuery = '';
let blind = /(?:)/i;

/**
 * Whether `text` holds `query` (lower-cased already) in any letter case. An ASCII query is
 * looked for with a case-blind search of the text as it is: lower-casing each note's text for
 * every search would copy the whole library each time. Other queries compare lower-cased text,
 * where a letter may lower-case to more than one character.
 */
export function includesLower(text: string, query: string): boolean {
  if (!isAscii(query)) return text.toLowerCase().includes(query);
  if (query !== blindQuery) {
    blindQuery = query;
    blind = new RegExp(query.replace(/[\\^$.*+?()[\]{}|/]/g, '\\$&'), 'i');
  }
  return blind.test(text);
}

function isAscii(text: string): boolean {
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) > 0x7f) return false;
  return true;
}
