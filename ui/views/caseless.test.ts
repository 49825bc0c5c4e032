import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { includesLower } from './caseless';

// Letters of both cases, the characters a pattern would take as syntax, and letters beyond ASCII.
const CHARS = [...'aAbBzZ09 \n.*+?^$|\\/()[]{}-éÉßΣσς'];
const text = fc.array(fc.constantFrom(...CHARS), { maxLength: 24 }).map((cs) => cs.join(''));

describe('finding text with the case ignored', () => {
  it('answers as lower-casing the text would, queries of any kind', () => {
    fc.assert(
      fc.property(text, text, fc.nat(), (haystack, piece, at) => {
        // Half the queries are taken from the text, so that most of them are found.
        const query = (at % 2 ? piece : haystack.slice(at % (haystack.length + 1))).toLowerCase();
        expect(includesLower(haystack, query)).toBe(haystack.toLowerCase().includes(query));
      }),
    );
  });

  it.each([
    ['See [[Plan]] later', '[[plan]]', true],
    ['a.b', 'a*b', false],
    ['PRICE: $5 (TOTAL)', '$5 (total)', true],
    ['ÉTÉ', 'été', true],
  ])('%j holds %j: %s', (haystack, query, found) => expect(includesLower(haystack, query)).toBe(found));
});
