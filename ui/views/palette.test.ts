import { describe, expect, it, vi } from 'vitest';
import {
  fullTextItems,
  headingItems,
  makeSearchProvider,
  paletteRows,
  updateRecent,
  type PaletteItem,
  type SearchableNote,
} from './palette';

const cmd = (id: string, label: string, group: PaletteItem['group'] = 'file', hint?: string): PaletteItem => ({
  id,
  label,
  group,
  hint,
  run: () => {},
});
const commands = [
  cmd('settings', 'Settings…', 'view', '⌘,'),
  cmd('bold', 'Bold', 'format', '⌘B'),
  cmd('italic', 'Italic', 'format', '⌘I'),
  cmd('history', 'Version history'),
  cmd('ai-settings', 'AI settings', 'ai'),
  cmd('tpl-daily', 'New from template: Daily note', 'capture'),
  cmd('new', 'New file'),
];
const searchable = (id: string, content: string, name = id): SearchableNote => ({
  id,
  name,
  content,
  lower: content.toLowerCase(),
});

describe('palette rows', () => {
  it('puts recent commands first, newest first, and ignores jumps in the recent list', () => {
    let recent: string[] = [];
    for (const id of ['bold', 'history', 'go:123', 'find:1', 'outline:3']) recent = updateRecent(recent, id);
    expect(recent).toEqual(['history', 'bold']);
    expect(paletteRows(commands, ' ', recent).map((c) => c.id)).toEqual([
      'history',
      'bold',
      'settings',
      'italic',
      'ai-settings',
      'tpl-daily',
      'new',
    ]);
  });

  it('keeps eight recent ids without duplicates', () => {
    let recent: string[] = [];
    for (const id of ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'c']) recent = updateRecent(recent, id);
    expect(recent).toEqual(['c', 'i', 'h', 'g', 'f', 'e', 'd', 'b']);
  });

  it('matches label, hint and group, then the provider with the trimmed query', () => {
    const provider = vi.fn((q: string) => [cmd(`find:${q}`, 'hit', 'search')]);
    const rows = paletteRows(commands, ' AI ', [], provider);
    expect(rows.map((r) => r.id)).toEqual(['ai-settings', 'tpl-daily', 'find:AI']);
    expect(provider).toHaveBeenCalledWith('AI');
    expect(paletteRows(commands, '⌘b', []).map((r) => r.id)).toEqual(['bold']);
  });

  it('cuts the list at 50 rows', () => {
    const many = Array.from({ length: 60 }, (_, i) => cmd(`c${i}`, `Command ${i}`));
    expect(paletteRows(many, 'command', [], () => [cmd('find:x', 'x', 'search')])).toHaveLength(50);
  });
});

describe('heading jumps', () => {
  const text = ['# Intro', 'text', '## The **Intro** part', '```', '# in code', '```', '###### deep', '#nospace'].join(
    '\n',
  );
  it('lists every heading, indented by level, with markers stripped', () => {
    expect(headingItems(text, '', () => {}).map((i) => [i.id, i.label])).toEqual([
      ['outline:0', 'Intro'],
      ['outline:2', '  The Intro part'],
      ['outline:4', 'in code'],
      ['outline:6', '          deep'],
    ]);
  });
  it('filters by the rest of the query in any case and jumps to the one-based line', () => {
    const jump = vi.fn();
    const items = makeSearchProvider({ activeText: () => text, notes: () => [], jump, open: () => {} })('#INTRO ');
    expect(items.map((i) => i.id)).toEqual(['outline:0', 'outline:2']);
    items[1].run();
    expect(jump).toHaveBeenCalledWith(3);
  });
  it('lists nothing without an active note', () => {
    expect(
      makeSearchProvider({ activeText: () => null, notes: () => [], jump: () => {}, open: () => {} })('#'),
    ).toEqual([]);
  });
});

describe('full-text hits', () => {
  it('builds the snippet from 24 before to 48 after the match, collapsing white space', () => {
    const content = `${'x'.repeat(30)}\n\n  needle  ${'y'.repeat(60)}`;
    const [hit] = fullTextItems([searchable('1', content, 'Note')], 'NEEDLE'.toLowerCase(), () => {});
    const at = content.indexOf('needle');
    expect(hit.label).toBe(
      `🔎 Note — …${content
        .slice(at - 24, at + 48)
        .replace(/\s+/g, ' ')
        .trim()}…`,
    );
    expect(hit.id).toBe('find:1');
  });
  it('places the snippet on the match when lower-casing lengthens the text before it', () => {
    const content = `İstanbul İzmir İİİİİİİİİİİİİİİİİİİİ — the needle is here ${'y'.repeat(60)}`;
    const [hit] = fullTextItems([searchable('1', content, 'Trip')], 'needle', () => {});
    const at = content.indexOf('needle');
    expect(hit.label).toBe(`🔎 Trip — …${content.slice(at - 24, at + 48)}…`);
  });
  it('starts the snippet at the note’s start for an early match, names empty notes Untitled', () => {
    const [hit] = fullTextItems([searchable('1', 'ai first words', '')], 'ai', () => {});
    expect(hit.label).toBe('🔎 Untitled — …ai first words…');
  });
  it('lists eight notes at most in note order and skips names', () => {
    const open = vi.fn();
    const notes = Array.from({ length: 12 }, (_, i) => searchable(`n${i}`, `has milk ${i}`));
    notes.unshift(searchable('name-only', 'nothing', 'milk'));
    const hits = fullTextItems(notes, 'milk', open);
    expect(hits.map((h) => h.id)).toEqual(['n0', 'n1', 'n2', 'n3', 'n4', 'n5', 'n6', 'n7'].map((id) => `find:${id}`));
    hits[2].run();
    expect(open).toHaveBeenCalledWith('n2');
  });
});
