import { describe, expect, it } from 'vitest';
import { HASH_STEP_CHARS, textHash, textHashInSteps } from './textHash';

describe('the hash of a note text', () => {
  // Databases keep these beside each note's file state: a change of the hash would make every
  // note read as changed since it was last written.
  it.each([
    ['', '0.wvjl67o803'],
    ['last written', 'c.19x079p5c8z'],
    ['x'.repeat(2_500_001), '1hl0h.1tbqdz3yowk'],
  ])('of %#: the one the databases hold', (text, hash) => {
    expect(textHash(text)).toBe(hash);
  });

  it.each([0, 1, HASH_STEP_CHARS, HASH_STEP_CHARS + 1, 3 * HASH_STEP_CHARS - 7])(
    'made in steps, %i characters: the same, one task per step',
    async (length) => {
      const text = Array.from({ length }, (_, i) => String.fromCharCode(32 + ((i * 7919) % 90))).join('');
      const queued: Array<() => void> = [];
      const hashing = textHashInSteps(text, (run) => queued.push(run));
      let steps = 1;
      while (queued.length) {
        queued.shift()!();
        steps++;
      }
      expect(await hashing).toBe(textHash(text));
      expect(steps).toBe(Math.max(1, Math.ceil(length / HASH_STEP_CHARS)));
    },
    20_000,
  );
});
