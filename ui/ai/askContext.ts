/** The text "Copy context for any AI" puts on the clipboard: the question and the best passages. */
import type { SearchHit } from '../storage/types';

export interface AskContextOptions {
  charBudget?: number;
  maxHits?: number;
}

/** Highest score first, but each note's best hit before any note's second one. */
export function orderHits(hits: readonly SearchHit[]): SearchHit[] {
  const byScore = [...hits].sort((a, b) => b.score - a.score);
  const seen = new Set<string>();
  const firsts: SearchHit[] = [];
  const rest: SearchHit[] = [];
  for (const hit of byScore) {
    (seen.has(hit.path) ? rest : firsts).push(hit);
    seen.add(hit.path);
  }
  return [...firsts, ...rest];
}

export function buildAskContext(
  query: string,
  hits: readonly SearchHit[],
  { charBudget = 6000, maxHits = 8 }: AskContextOptions = {},
): string {
  const budget = Math.max(500, charBudget);
  const limit = Math.max(1, maxHits);
  const head =
    "Answer the question using only the notes below. If the notes don't cover it, say so.\n\n" +
    `Question: ${query.trim()}\n\n--- My notes ---\n`;
  if (hits.length === 0) return `${head}(No matching notes.)`;
  const sections = orderHits(hits)
    .slice(0, limit)
    .map((h) => `### ${h.title}${h.heading ? ` › ${h.heading}` : ''}\n${h.snippet.trim()}\n`);
  const taken: string[] = [];
  let count = head.length;
  for (const section of sections) {
    const next = count + section.length + (taken.length ? 1 : 0);
    if (taken.length && next > budget) break;
    taken.push(section);
    count = next;
  }
  return head + taken.join('\n');
}
