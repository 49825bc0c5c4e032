// A short fingerprint of a note's text, stored beside the file state the sync last saw, so a
// start-up can tell whether the cached text still is what went to the file. Not for security.

/** 53-bit hash (cyrb53) of the text's UTF-16 code units, as base-36 text with the length. */
export function textHash(text: string): string {
  const h = hashFrom(text, 0, text.length, [0xdeadbeef, 0x41c6ce57]);
  return finish(text.length, h);
}

/** Characters hashed per task by `textHashInSteps`: a few milliseconds. */
export const HASH_STEP_CHARS = 1_000_000;

/**
 * `textHash`, a step at a time, so a very long text never holds up the page for the whole of
 * it (about 80 ms for 20 MB); a text up to one step is hashed at once.
 */
export function textHashInSteps(text: string, later: (run: () => void) => void = defer): Promise<string> {
  let h: [number, number] = [0xdeadbeef, 0x41c6ce57];
  let at = 0;
  return new Promise((resolve) => {
    const step = () => {
      const end = Math.min(text.length, at + HASH_STEP_CHARS);
      h = hashFrom(text, at, end, h);
      at = end;
      if (at < text.length) later(step);
      else resolve(finish(text.length, h));
    };
    step();
  });
}

function hashFrom(text: string, from: number, to: number, [a, b]: [number, number]): [number, number] {
  let h1 = a;
  let h2 = b;
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  return [h1, h2];
}

function finish(length: number, [a, b]: [number, number]): string {
  const h1 = Math.imul(a ^ (a >>> 16), 2246822507) ^ Math.imul(b ^ (b >>> 13), 3266489909);
  const h2 = Math.imul(b ^ (b >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return `${length.toString(36)}.${(4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36)}`;
}

const defer = (run: () => void) => void setTimeout(run, 0);
