// Where the caret starts in a note made a moment ago (from a template, or as a heading to
// write under): the note's editor is created later, when the note opens, and asks here once.
const waiting = new Map<string, number>();

/** The next editor opened on note `id` puts its caret at `pos` (once). */
export function placeCaretWhenOpened(id: string, pos: number): void {
  waiting.set(id, pos);
}

/** The caret position waiting for note `id`, taken away; undefined when none waits. */
export function takeOpeningCaret(id: string): number | undefined {
  const pos = waiting.get(id);
  waiting.delete(id);
  return pos;
}
