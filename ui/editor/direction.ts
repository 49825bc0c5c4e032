import { type Extension } from '@codemirror/state';
import { Decoration, EditorView } from '@codemirror/view';
import { visibleLineDecorations } from './visibleLines';

import type { TextDir } from '../storage/types';

/** A note's text-direction mode, in the order "Cycle text direction" walks it. */
export type DirMode = TextDir;
export const DIR_MODES: readonly DirMode[] = ['auto', 'ltr', 'rtl'];

function isRtl(cp: number): boolean {
  return (cp >= 0x0591 && cp <= 0x07ff) || (cp >= 0xfb1d && cp <= 0xfdff) || (cp >= 0xfe70 && cp <= 0xfeff);
}

function isLatin(cp: number): boolean {
  return (cp >= 0x41 && cp <= 0x5a) || (cp >= 0x61 && cp <= 0x7a) || (cp >= 0xc0 && cp <= 0x24f);
}

/** "rtl" when the first strong code point of `text` is right-to-left, else "ltr". */
export function detectDirection(text: string): 'ltr' | 'rtl' {
  for (let i = 0; i < text.length; i++) {
    const cp = text.charCodeAt(i);
    // Surrogate pairs are above U+FFFF and neutral; each half falls outside both classes.
    if (isRtl(cp)) return 'rtl';
    if (isLatin(cp)) return 'ltr';
  }
  return 'ltr';
}

/** The direction a mode resolves to for `text`: detected in "auto", else the mode itself. */
export function effectiveDirection(mode: DirMode | string | undefined, text: string): 'ltr' | 'rtl' {
  if (mode === 'ltr' || mode === 'rtl') return mode;
  return detectDirection(text);
}

const autoLine = Decoration.line({ attributes: { dir: 'auto' } });

const autoDirPlugin = visibleLineDecorations(
  () => autoLine,
  (u) => u.docChanged || u.viewportChanged,
);

/**
 * The direction slot's content: in "auto" every visible line gets dir="auto" and CodeMirror
 * measures direction per line; in "ltr"/"rtl" the content element carries the direction.
 */
export function textDirection(mode: DirMode | string): Extension {
  if (mode === 'ltr' || mode === 'rtl') return EditorView.contentAttributes.of({ dir: mode });
  return [EditorView.perLineTextDirection.of(true), autoDirPlugin];
}
