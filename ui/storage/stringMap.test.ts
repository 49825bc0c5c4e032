import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { StringMap, StringSet } from './stringMap';

// Keys an object-backed table gets wrong first: the prototype's names, the empty key, indexes.
const KEYS = ['__proto__', 'constructor', 'hasOwnProperty', 'toString', '', '0', '12', 'a/b.md', 'A/B.md'];

describe('text-keyed tables', () => {
  it('answer as a Map and a Set do, whatever the keys and the order of changes', () => {
    const op = fc.tuple(fc.constantFrom('set', 'delete', 'clear'), fc.constantFrom(...KEYS), fc.integer());
    fc.assert(
      fc.property(fc.array(op, { maxLength: 40 }), (ops) => {
        const map = new StringMap<number>();
        const set = new StringSet();
        const ref = new Map<string, number>();
        for (const [kind, key, value] of ops) {
          if (kind === 'set') {
            map.set(key, value);
            set.add(key);
            ref.set(key, value);
          } else if (kind === 'delete') {
            expect(map.delete(key)).toBe(ref.has(key));
            expect(set.delete(key)).toBe(ref.has(key));
            ref.delete(key);
          } else {
            map.clear();
            for (const k of set.keys()) set.delete(k);
            ref.clear();
          }
        }
        for (const key of KEYS) {
          expect([map.has(key), map.get(key), set.has(key)]).toEqual([ref.has(key), ref.get(key), ref.has(key)]);
        }
        expect(map.size).toBe(ref.size);
        expect(set.size).toBe(ref.size);
        expect(new Map(map)).toEqual(ref);
        expect([...set].sort()).toEqual([...ref.keys()].sort());
      }),
    );
  });

  it('leaves Object.prototype alone when "__proto__" is a key', () => {
    const map = new StringMap<object>([['__proto__', { polluted: true }]]);
    expect(map.get('__proto__')).toEqual({ polluted: true });
    expect(({} as { polluted?: boolean }).polluted).toBeUndefined();
    expect(new StringMap().get('__proto__')).toBeUndefined();
  });
});
