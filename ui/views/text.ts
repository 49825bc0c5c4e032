// Small text helpers of the main view: counts, the info line, short paths, names and tags.

export { wordCount } from '../editor/wordCount';
import { includesLower } from './caseless';

/** Minutes at 200 words a minute, rounded, at least one. */
export function readingMinutes(words: number): number {
  return Math.max(1, Math.round(words / 200));
}

/** Percent of the goal reached, rounded, at most 100; 0 when there is no goal. */
export function goalPercent(words: number, goal: number): number {
  if (!(goal > 0)) return 0;
  return Math.min(100, Math.round((words / goal) * 100));
}

/** "1,234 words · 6 min read · 100% of 500" — numbers grouped by the locale. */
export function infoLine(words: number, goal: number, locale?: string): string {
  const fmt = new Intl.NumberFormat(locale);
  let line = `${fmt.format(words)} words · ${readingMinutes(words)} min read`;
  if (goal > 0) line += ` · ${goalPercent(words, goal)}% of ${fmt.format(goal)}`;
  return line;
}

/** The leading whole number of a prompt answer; 0 when there is none. */
export function parseGoal(answer: string): number {
  const m = /^\s*\+?(\d+)/.exec(answer);
  return m ? Number.parseInt(m[1], 10) : 0;
}

/** A path with more than two parts as "…/" plus its last two. */
export function shortPath(path: string): string {
  const parts = path.split('/').filter(Boolean);
  if (parts.length <= 2) return path;
  return `…/${parts.slice(-2).join('/')}`;
}

/** A picked file's name without a final Markdown or text extension. */
export function noteNameFromFileName(fileName: string): string {
  return fileName.replace(/\.(md|markdown|mdown|txt)$/i, '');
}

const TAG = /(?:^|\s)@([\p{L}0-9][\p{L}0-9_/-]*)/gu;

/** Every "@tag" in the texts, without the "@", sorted and unique. */
export function collectTags(texts: Iterable<string>): string[] {
  const tags = new Set<string>();
  for (const text of texts) for (const m of text.matchAll(TAG)) tags.add(m[1]);
  return [...tags].sort();
}

/** The notes other than the active one whose text links to it as [[name]], case ignored. */
export function backlinksTo<T extends { id: string; content: string }>(
  notes: readonly T[],
  active: { id: string; name: string },
): T[] {
  const link = `[[${active.name}]]`.toLowerCase();
  return notes.filter((n) => n.id !== active.id && includesLower(n.content, link));
}
