import { describe, expect, it } from 'vitest';
import { mergeLines } from './lineMerge';

describe('mergeLines', () => {
  it.each([
    ['theirs adds a line on top, mine edits the last', 'a\nb\nc', 'a\nb\nc!', 'top\na\nb\nc', 'top\na\nb\nc!'],
    ['theirs appends, mine edits the last line', 'a\nb', 'a\nb!', 'a\nb\nend', 'a\nb!\nend'],
    ['both edit different lines', 'a\nb\nc\nd', 'A\nb\nc\nd', 'a\nb\nc\nD', 'A\nb\nc\nD'],
    ['both make the same change', 'a\nb', 'a\nB', 'a\nB', 'a\nB'],
    ['theirs deletes a line mine did not touch', 'a\nb\nc', 'a!\nb\nc', 'a\nc', 'a!\nc'],
    ['only mine changed', 'a', 'a b', 'a', 'a b'],
    ['only theirs changed', 'a', 'a', 'a c', 'a c'],
  ])('%s', (_label, base, ours, theirs, merged) => {
    expect(mergeLines(base, ours, theirs)).toBe(merged);
  });

  it.each([
    ['both edit one line', 'a\nb', 'a\nb mine', 'a\nb theirs'],
    ['both insert at one place', 'a\nb', 'a\nmine\nb', 'a\ntheirs\nb'],
    ['theirs deletes the line mine edited', 'a\nb\nc', 'a\nB\nc', 'a\nc'],
  ])('gives up when %s', (_label, base, ours, theirs) => {
    expect(mergeLines(base, ours, theirs)).toBeNull();
  });
});
