// Which tabs of a long strip are in the DOM. A folder taken in at first start opens every
// note as a tab; a thousand rendered tabs would cost the page tens of megabytes.

/** Strips with fewer tabs render all of them. */
export const WINDOWED_FROM = 60;
/** Tabs kept rendered beyond each edge of the visible part, so scrolling shows no gap. */
export const OVERSCAN = 12;
/** Width assumed for a tab before any has been measured. */
export const GUESSED_TAB_WIDTH = 140;

export interface StripView {
  count: number;
  /** Scroll offset of the strip from its start edge, and its visible width, in pixels. */
  offset: number;
  width: number;
  tabWidth: number;
}

/** The first and last index (inclusive) of the tabs to render; the rest stand as spacers. */
export function tabWindow({ count, offset, width, tabWidth }: StripView): { first: number; last: number } {
  if (count <= WINDOWED_FROM) return { first: 0, last: count - 1 };
  const each = tabWidth > 0 ? tabWidth : GUESSED_TAB_WIDTH;
  const shown = Math.max(1, Math.ceil(width / each));
  const start = Math.floor(Math.max(0, offset) / each);
  const first = Math.max(0, Math.min(start, count - shown) - OVERSCAN);
  const last = Math.min(count - 1, start + shown + OVERSCAN);
  return { first, last };
}

/** The scroll offset that brings the tab at `index` into the middle of the strip. */
export function offsetOf(index: number, width: number, tabWidth: number): number {
  const each = tabWidth > 0 ? tabWidth : GUESSED_TAB_WIDTH;
  return Math.max(0, index * each - Math.max(0, width - each) / 2);
}
