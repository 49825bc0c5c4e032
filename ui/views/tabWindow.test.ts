import { describe, expect, test } from 'vitest';
import { OVERSCAN, WINDOWED_FROM, offsetOf, tabWindow } from './tabWindow';

describe('tabWindow', () => {
  test.each([
    [
      'a short strip renders every tab',
      { count: WINDOWED_FROM, offset: 5000, width: 800, tabWidth: 100 },
      [0, WINDOWED_FROM - 1],
    ],
    ['the start of a long strip', { count: 1000, offset: 0, width: 800, tabWidth: 100 }, [0, 8 + OVERSCAN]],
    [
      'the middle keeps the overscan on both sides',
      { count: 1000, offset: 50_000, width: 800, tabWidth: 100 },
      [500 - OVERSCAN, 508 + OVERSCAN],
    ],
    ['scrolled to the end', { count: 1000, offset: 99_200, width: 800, tabWidth: 100 }, [992 - OVERSCAN, 999]],
    [
      'scrolled past the end (elastic or stale offset)',
      { count: 1000, offset: 200_000, width: 800, tabWidth: 100 },
      [992 - OVERSCAN, 999],
    ],
    [
      'nothing measured yet: a guessed width, a strip not laid out',
      { count: 1000, offset: 0, width: 0, tabWidth: 0 },
      [0, 1 + OVERSCAN],
    ],
  ])('%s', (_, view, [first, last]) => {
    expect(tabWindow(view)).toEqual({ first, last });
  });

  test('revealing a tab puts it in the middle of the rendered window', () => {
    const offset = offsetOf(700, 800, 100);
    const { first, last } = tabWindow({ count: 1000, offset, width: 800, tabWidth: 100 });
    expect(first).toBeLessThan(700);
    expect(last).toBeGreaterThan(700);
    expect(offsetOf(0, 800, 100)).toBe(0);
  });
});
