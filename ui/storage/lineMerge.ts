// Three-way merge by lines: the user's unsaved typing and another program's edit of the same
// note both survive when they touch different lines.

interface Hunk {
  /** Lines base[start, end) are replaced by `lines`. */
  start: number;
  end: number;
  lines: string[];
}

/** Past this many line pairs in the changed middle, the merge gives up (and both texts are kept). */
const MAX_CELLS = 4_000_000;

/** The changes from `base` to `next` as hunks in base order; null when too large to compute. */
function hunks(base: string[], next: string[]): Hunk[] | null {
  let pre = 0;
  while (pre < base.length && pre < next.length && base[pre] === next[pre]) pre++;
  let post = 0;
  while (
    post < base.length - pre &&
    post < next.length - pre &&
    base[base.length - 1 - post] === next[next.length - 1 - post]
  )
    post++;
  const a = base.slice(pre, base.length - post);
  const b = next.slice(pre, next.length - post);
  if (a.length === 0 && b.length === 0) return [];
  if (a.length === 0 || b.length === 0) return [{ start: pre, end: pre + a.length, lines: b }];
  if (a.length * b.length > MAX_CELLS) return null;
  // Longest common subsequence, table from the end so the walk goes forward.
  const w = b.length + 1;
  const lcs = new Uint32Array((a.length + 1) * w);
  for (let i = a.length - 1; i >= 0; i--)
    for (let j = b.length - 1; j >= 0; j--)
      lcs[i * w + j] =
        a[i] === b[j] ? lcs[(i + 1) * w + j + 1] + 1 : Math.max(lcs[(i + 1) * w + j], lcs[i * w + j + 1]);
  const out: Hunk[] = [];
  let i = 0;
  let j = 0;
  let open: Hunk | null = null;
  while (i < a.length || j < b.length) {
    if (i < a.length && j < b.length && a[i] === b[j]) {
      open = null;
      i++;
      j++;
    } else {
      if (!open) {
        open = { start: pre + i, end: pre + i, lines: [] };
        out.push(open);
      }
      if (j < b.length && (i === a.length || lcs[i * w + j + 1] >= lcs[(i + 1) * w + j])) open.lines.push(b[j++]);
      else {
        i++;
        open.end = pre + i;
      }
    }
  }
  return out;
}

function overlaps(x: Hunk, y: Hunk): boolean {
  if (x.start === x.end && y.start === y.end) return x.start === y.start; // two insertions at one place
  if (x.start === x.end) return y.start < x.start && x.start < y.end;
  if (y.start === y.end) return x.start < y.start && y.start < x.end;
  return x.start < y.end && y.start < x.end;
}

const same = (x: Hunk, y: Hunk) => x.start === y.start && x.end === y.end && x.lines.join('\n') === y.lines.join('\n');

/**
 * Merges two edits of `base`. Returns the merged text, or null when both changed the same
 * lines differently (or the texts are too large to compare).
 */
export function mergeLines(base: string, ours: string, theirs: string): string | null {
  if (ours === theirs || theirs === base) return ours;
  if (ours === base) return theirs;
  const b = base.split('\n');
  const mine = hunks(b, ours.split('\n'));
  const other = hunks(b, theirs.split('\n'));
  if (!mine || !other) return null;
  const all: Hunk[] = [];
  for (const h of mine) {
    const clash = other.find((o) => overlaps(h, o));
    if (clash && !same(h, clash)) return null;
    all.push(h);
  }
  for (const o of other) if (!mine.some((h) => same(h, o))) all.push(o);
  // Insertions sort before a replacement that starts at the same line.
  all.sort((x, y) => x.start - y.start || x.end - x.start - (y.end - y.start));
  const out: string[] = [];
  let at = 0;
  for (const h of all) {
    for (; at < h.start; at++) out.push(b[at]);
    for (const line of h.lines) out.push(line);
    at = Math.max(at, h.end);
  }
  for (; at < b.length; at++) out.push(b[at]);
  return out.join('\n');
}
