import { describe, expect, it } from 'vitest';
import { displayTitle } from './displayTitle';
import { fileSlug, normalizeFolder, noteFilePath, pathKey } from './paths';
import { snapshotAge } from './snapshots';
import { freePath } from './desktopSync';

describe('displayTitle', () => {
  it.each([
    ['## **Plan** for Q3\nbody', 'Plan for Q3'],
    ['---\ntitle: "Trip notes"\ntags: x\n---\n# Other', 'Trip notes'],
    ["---\r\nTitle: 'Crlf'\r\n---\r\nbody", 'Crlf'],
    ['---\nauthor: me\n---\n\n# After block', 'After block'],
    ['a'.repeat(60), 'a'.repeat(48) + '…'],
    ['abcdefg '.repeat(8), 'abcdefg '.repeat(6).trimEnd() + '…'],
    ['\n  \n> - quoted bullet', 'quoted bullet'],
    ['1. first `code` ~x~ _em_', 'first code x em'],
    ['#hashtag', '#hashtag'],
    ['', 'Untitled'],
    ['   \n\t\n', 'Untitled'],
    ['# ***', 'Untitled'],
    ['😀'.repeat(50), '😀'.repeat(48) + '…'],
  ])('%j → %j', (text, title) => {
    expect(displayTitle(text)).toBe(title);
  });
});

describe('fileSlug', () => {
  it.each([
    ['Plan?', 'Plan'],
    ['Plan B', 'Plan-B'],
    ['  a / b: c*  ', 'a-b-c'],
    ['x -- y\t\tz', 'x-y-z'],
    ['-lead-', 'lead'],
    ['<>|?', 'untitled'],
    ['', 'untitled'],
    ['مرحبا بالعالم', 'مرحبا-بالعالم'],
    ['.git', 'git'],
    ['..config', 'config'],
    ['invoice\u202Etxt.md', 'invoicetxt.md'],
    ['a\u2066b\u2069\u0001c', 'abc'],
  ])('%j → %j', (name, slug) => {
    expect(fileSlug(name)).toBe(slug);
  });

  it('places a note file under its folder', () => {
    expect(noteFilePath({ name: 'Plan B', folder: 'work/2024' })).toBe('work/2024/Plan-B.md');
    expect(noteFilePath({ name: 'Top' })).toBe('Top.md');
  });

  it('never names a place the listing skips, whatever the folder says', () => {
    expect(noteFilePath({ name: 'config', folder: '.git' })).toBe('git/config.md');
    expect(noteFilePath({ name: 'x', folder: 'a/node_modules/.cache' })).toBe('a/node-modules/cache/x.md');
    expect(noteFilePath({ name: 'x', folder: '../..' })).toBe('x.md');
  });
});

describe('normalizeFolder', () => {
  it.each([
    [' /work//2024/ ', 'work/2024'],
    ['a\\b\\\\c', 'a/b/c'],
    ['///', ''],
    ['  ', ''],
  ])('%j → %j', (path, folder) => {
    expect(normalizeFolder(path)).toBe(folder);
  });
});

describe('snapshotAge', () => {
  const now = 10_000_000_000;
  it.each([
    [59, 'just now'],
    [90, '2m ago'],
    [59 * 60 + 29, '59m ago'],
    [3 * 3600, '3h ago'],
    [36 * 3600, '2d ago'],
  ])('%i s ago → %j', (s, label) => {
    expect(snapshotAge(now - s * 1000, now)).toBe(label);
  });
});

describe('freePath', () => {
  it('adds -2, -3 before .md until free, ignoring case', () => {
    expect(freePath('P.md', new Set())).toBe('P.md');
    expect(freePath('a/P.md', new Set(['a/p.md', 'a/p-2.md']))).toBe('a/P-3.md');
  });

  it('counts a path that differs only by NFC/NFD form as taken', () => {
    const nfd = 'Cafe\u0301.md';
    expect(freePath('Café.md', new Set([pathKey(nfd)]))).toBe('Café-2.md');
    expect(freePath(nfd, new Set([pathKey('café.md')]))).toBe('Cafe\u0301-2.md');
  });
});
