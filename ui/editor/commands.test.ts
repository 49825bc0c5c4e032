import { describe, expect, it } from 'vitest';
import { insertLinkSpec, toggleHeadingSpec, toggleLinePrefixSpec, toggleWrapSpec } from './commands';
import { apply } from './testing';

describe('toggleWrap', () => {
  it.each([
    ['**', 'a «bold» b', 'a **«bold»** b'],
    ['**', 'a **«bold»** b', 'a «bold» b'],
    ['*', 'a **«bold»** b', 'a *«bold»* b'],
    ['**', 'x|', 'x**|**'],
    ['~~', '«gone»', '~~«gone»~~'],
    ['`', '«a» and «b»', '`«a»` and `«b»`'],
    ['**', '**«x»', '****«x»**'],
  ])('%s on %j', (marker, input, out) => {
    expect(apply(toggleWrapSpec(marker), input)).toBe(out);
  });
});

describe('toggleHeading', () => {
  it.each([
    [2, '## Ti|tle', 'Ti|tle'],
    [2, '|## Title', '|Title'],
    [2, '# Ti|tle', '## Ti|tle'],
    [2, 'Ti|tle', '## Ti|tle'],
    [1, '###   Deep|', '# Deep|'],
    [3, 'a\n«b»', 'a\n### «b»'],
    [1, '#no space|', '# #no space|'],
  ])('level %i on %j', (level, input, out) => {
    expect(apply(toggleHeadingSpec(level), input)).toBe(out);
  });
});

describe('toggleLinePrefix', () => {
  // The same table for every prefix the palette uses; only the line of each head changes.
  for (const p of ['> ', '- ', '- [ ] ']) {
    it.each([
      ['it|em', `${p}it|em`],
      [`${p}it|em`, 'it|em'],
      ['«one\ntwo»', `«one\n${p}two»`],
      ['|a\n|b', `${p}|a\n${p}|b`],
    ])(`${JSON.stringify(p)} on %j`, (input, out) => {
      expect(apply(toggleLinePrefixSpec(p), input)).toBe(out);
    });
  }
});

describe('insertLink', () => {
  it.each([
    ['see |', 'see [text](«url»)'],
    ['see «docs»', 'see [docs](«url»)'],
    ['|a |b', '[text](«url»)a [text](«url»)b'],
  ])('%j', (input, out) => {
    expect(apply(insertLinkSpec, input)).toBe(out);
  });
});
