import { describe, expect, it } from 'vitest';
import { snapshotAge as relativeTime } from '../storage/snapshots';
import {
  collectTags,
  goalPercent,
  infoLine,
  noteNameFromFileName,
  parseGoal,
  readingMinutes,
  shortPath,
  wordCount,
  backlinksTo,
} from './text';

describe('word count', () => {
  it.each([
    ['', 0],
    ['   \n ', 0],
    ['one', 1],
    ["don't stop — well-known", 3],
    ['مرحبا بالعالم 2024', 3],
    ['a,b;c', 3],
    ['“quoted” words… here', 3],
    ['مَرْحَبًا بِكُمْ', 2],
    ['שָׁלוֹם עֲלֵיכֶם', 2],
    ['e\u0301te\u0301 — café', 2],
  ])('%j has %i words', (text, n) => expect(wordCount(text)).toBe(n));
});

describe('info line', () => {
  it('groups numbers and caps the goal at 100%', () => {
    expect(infoLine(1234, 500, 'en-US')).toBe('1,234 words · 6 min read · 100% of 500');
  });
  it('shows progress under the goal and omits it without one', () => {
    expect(infoLine(300, 2000, 'en-US')).toBe('300 words · 2 min read · 15% of 2,000');
    expect(infoLine(0, 0, 'en-US')).toBe('0 words · 1 min read');
  });
  it('rounds reading time and percent', () => {
    expect(readingMinutes(99)).toBe(1);
    expect(readingMinutes(301)).toBe(2);
    expect(goalPercent(1, 3)).toBe(33);
    expect(goalPercent(10, 0)).toBe(0);
  });
});

describe('goal prompt answer', () => {
  it.each([
    ['750', 750],
    ['  42 words', 42],
    ['abc', 0],
    ['', 0],
    ['-5', 0],
    ['3.9', 3],
  ])('%j → %i', (a, n) => expect(parseGoal(a)).toBe(n));
});

describe('short path', () => {
  it.each([
    ['a/b/c/d', '…/c/d'],
    ['a/b', 'a/b'],
    ['/home/ana/Notes', '…/ana/Notes'],
    ['/Notes', '/Notes'],
    ['a//b/', 'a//b/'],
  ])('%s → %s', (p, s) => expect(shortPath(p)).toBe(s));
});

describe('relative time', () => {
  const now = 1_000_000_000_000;
  it.each([
    [59, 'just now'],
    [90, '2m ago'],
    [59 * 60, '59m ago'],
    [3600, '1h ago'],
    [23 * 3600, '23h ago'],
    [36 * 3600, '2d ago'],
  ])('%i s ago → %s', (s, text) => expect(relativeTime(now - s * 1000, now)).toBe(text));
});

describe('names, tags and backlinks', () => {
  it.each([
    ['Notes.MARKDOWN', 'Notes'],
    ['a.md.txt', 'a.md'],
    ['plain', 'plain'],
    ['x.mdown', 'x'],
  ])('%s → %s', (f, n) => expect(noteNameFromFileName(f)).toBe(n));
  it('collects tags at word starts only, sorted and unique', () => {
    expect(collectTags(['@ideas and @work/2024 mail@example.com', '@ideas @_x @9lives'])).toEqual([
      '9lives',
      'ideas',
      'work/2024',
    ]);
  });
  it('finds links case-insensitively, excluding the note itself', () => {
    const notes = [
      { id: '1', content: 'see [[Plan]]' },
      { id: '2', content: 'see [[plan]]' },
      { id: '3', content: 'see [[Planet]]' },
    ];
    expect(backlinksTo(notes, { id: '1', name: 'Plan' }).map((n) => n.id)).toEqual(['2']);
  });
});
