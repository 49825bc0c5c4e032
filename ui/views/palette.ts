// The palette's list: recent ordering, filtering, heading jumps and full-text hits.

export type PaletteGroup =
  'view' | 'format' | 'file' | 'ai' | 'capture' | 'export' | 'data' | 'reader' | 'go' | 'outline' | 'search';

export interface PaletteItem {
  id: string;
  label: string;
  hint?: string;
  group: PaletteGroup;
  run: () => void;
}

export const MAX_ROWS = 50;
export const MAX_RECENT = 8;
export const MAX_HITS = 8;

/** Moves a command id to the front of the recent list; ids with ":" (jumps, hits) are not kept. */
export function updateRecent(recent: readonly string[], id: string): string[] {
  if (id.includes(':')) return recent as string[];
  return [id, ...recent.filter((r) => r !== id)].slice(0, MAX_RECENT);
}

/** The rows for a query: commands (recent first when the query is empty), then provider items, 50 at most. */
export function paletteRows(
  commands: readonly PaletteItem[],
  query: string,
  recent: readonly string[],
  provider?: (query: string) => PaletteItem[],
): PaletteItem[] {
  const q = query.trim().toLowerCase();
  if (!q) {
    if (!recent.length) return commands.slice();
    const rank = (id: string) => {
      const i = recent.indexOf(id);
      return i < 0 ? recent.length : i;
    };
    // Array sort is stable, so the rest keep their order.
    return commands.slice().sort((a, b) => rank(a.id) - rank(b.id));
  }
  const matched = commands.filter((c) => [c.label, c.hint ?? '', c.group].join(' ').toLowerCase().includes(q));
  const extra = provider ? provider(query.trim()) : [];
  return [...matched, ...extra].slice(0, MAX_ROWS);
}

const HEADING = /^(#{1,6})\s+(.+)/;

/** Heading-jump items for "#query": every heading of the text whose words contain the rest. */
export function headingItems(text: string, rest: string, jump: (line: number) => void): PaletteItem[] {
  const h = rest.trim().toLowerCase();
  const items: PaletteItem[] = [];
  text.split('\n').forEach((line, index) => {
    const m = HEADING.exec(line);
    if (!m) return;
    const title = m[2].replace(/[*_`~]/g, '').trim();
    if (h && !title.toLowerCase().includes(h)) return;
    items.push({
      id: `outline:${index}`,
      label: '  '.repeat(m[1].length - 1) + title,
      group: 'outline',
      run: () => jump(index + 1),
    });
  });
  return items;
}

export interface SearchableNote {
  id: string;
  name: string;
  content: string;
  lower: string;
}

/** The snippet around a match: 24 characters before to 48 after its start, white space collapsed. */
export function snippetAt(content: string, at: number): string {
  return content
    .slice(Math.max(0, at - 24), at + 48)
    .replace(/\s+/g, ' ')
    .trim();
}

/**
 * Where the lower-cased text's offset `lowerAt` falls in the original text. Lower-casing can
 * lengthen a character ("İ" becomes two), so the offsets of the two drift apart.
 */
export function originalOffset(text: string, lowerAt: number): number {
  let lower = 0;
  for (let i = 0; i < text.length;) {
    if (lower >= lowerAt) return i;
    const ch = String.fromCodePoint(text.codePointAt(i)!);
    lower += ch.toLowerCase().length;
    i += ch.length;
  }
  return text.length;
}

/** Full-text hits in note order, eight notes at most; only content is searched. */
export function fullTextItems(
  notes: readonly SearchableNote[],
  query: string,
  open: (id: string) => void,
): PaletteItem[] {
  const q = query.toLowerCase();
  const items: PaletteItem[] = [];
  if (!q) return items;
  for (const note of notes) {
    const lowerAt = note.lower.indexOf(q);
    if (lowerAt < 0) continue;
    const at = originalOffset(note.content, lowerAt);
    items.push({
      id: `find:${note.id}`,
      label: `🔎 ${note.name || 'Untitled'} — …${snippetAt(note.content, at)}…`,
      group: 'search',
      run: () => open(note.id),
    });
    if (items.length >= MAX_HITS) break;
  }
  return items;
}

/** The palette's search provider: "#" jumps to headings of the active text, anything else searches content. */
export function makeSearchProvider(opts: {
  activeText: () => string | null;
  notes: () => readonly SearchableNote[];
  jump: (line: number) => void;
  open: (id: string) => void;
}): (query: string) => PaletteItem[] {
  return (query) => {
    if (query.startsWith('#')) {
      const text = opts.activeText();
      return text == null ? [] : headingItems(text, query.slice(1), opts.jump);
    }
    return fullTextItems(opts.notes(), query, opts.open);
  };
}
