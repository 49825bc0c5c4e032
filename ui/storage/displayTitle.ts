// The title a note's text gives: frontmatter `title:` or the first non-empty line,
// Markdown markers stripped, at most 48 characters plus "…", "Untitled" when empty.

const FRONTMATTER = /^---\r?\n([\s\S]*?\r?\n)?---(?:\r?\n|$)/;
const MAX_TITLE = 48;

function shorten(title: string): string {
  const chars = Array.from(title); // by code point, so a surrogate pair is never split
  if (chars.length <= MAX_TITLE) return title;
  return chars.slice(0, MAX_TITLE).join('').trimEnd() + '…';
}

/** The first line that is not blank, found without splitting the whole text (notes can be long). */
function firstFilledLine(text: string): string | undefined {
  for (let i = 0; i <= text.length;) {
    let end = text.indexOf('\n', i);
    if (end < 0) end = text.length;
    const line = text.slice(i, end);
    if (line.trim() !== '') return line;
    i = end + 1;
  }
  return undefined;
}

/** The display title of a text. */
export function displayTitle(text: string): string {
  let body = text;
  const fm = FRONTMATTER.exec(text);
  if (fm) {
    for (const line of (fm[1] ?? '').split(/\r?\n/)) {
      if (!/^title:/i.test(line)) continue;
      const value = line.slice(6).trim().replace(/^["']/, '').replace(/["']$/, '').trim();
      if (value) return shorten(value);
      break;
    }
    body = text.slice(fm[0].length);
  }
  const first = firstFilledLine(body);
  if (first === undefined) return 'Untitled';
  const title = first
    .trim()
    .replace(/^#{1,6}\s+/, '')
    .replace(/^>\s*/, '')
    .replace(/^[-*+]\s+/, '')
    .replace(/^\d+\.\s+/, '')
    .replace(/[*_`~]/g, '')
    .trim();
  return title ? shorten(title) : 'Untitled';
}
