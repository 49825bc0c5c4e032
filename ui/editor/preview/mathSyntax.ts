// Math as part of the Markdown grammar, so code spans and code blocks never hold any: the
// parser reaches a "$" only outside them. Typeset math goes into slots while a note is parsed,
// and the parsed HTML carries placeholders for it until it has been sanitised.
import type { TokenizerAndRendererExtension } from 'marked';

type Typeset = (tex: string, display: boolean) => string;

let active: { typeset: Typeset; slots: string[] } | null = null;

/** The placeholder of slot n, put back by `insertMath`. */
export const mathPlaceholder = (n: number) => `%%KAVROMATH${n}%%`;

function slot(tex: string, display: boolean): string {
  if (!active) return '';
  return mathPlaceholder(active.slots.push(active.typeset(tex.trim(), display)) - 1);
}

const DISPLAY_BLOCK = /^ {0,3}\$\$([\s\S]+?)\$\$[ \t]*(?:\n+|$)/;
const DISPLAY = /^\$\$([\s\S]+?)\$\$/;
// An opening "$" before a non-space, a closing one after a non-space and not before a digit:
// "$5 and $10" stays prose.
const INLINE = /^\$(?!\s)((?:\\[\s\S]|[^\\$\n])*?[^\s\\$])\$(?!\d)/;

/** Display math on lines of its own, and inline math inside text. */
export const mathExtensions: TokenizerAndRendererExtension[] = [
  {
    name: 'mathBlock',
    level: 'block',
    start: (src) => /(?:^|\n) {0,3}\$\$/.exec(src)?.index,
    tokenizer(src) {
      const m = DISPLAY_BLOCK.exec(src);
      return m ? { type: 'mathBlock', raw: m[0], text: m[1] } : undefined;
    },
    renderer: (token) => `<p>${slot(token.text as string, true)}</p>\n`,
  },
  {
    name: 'math',
    level: 'inline',
    start: (src) => {
      const at = src.indexOf('$');
      return at < 0 ? undefined : at;
    },
    tokenizer(src) {
      const display = DISPLAY.exec(src);
      if (display) return { type: 'math', raw: display[0], text: display[1], display: true };
      const inline = INLINE.exec(src);
      return inline ? { type: 'math', raw: inline[0], text: inline[1], display: false } : undefined;
    },
    renderer: (token) => slot(token.text as string, token.display === true),
  },
];

/** Runs `parse` with the math it meets typeset by `typeset`; its HTML and the slots. */
export function parseWithMath(typeset: Typeset, parse: () => string): { html: string; slots: string[] } {
  const slots: string[] = [];
  active = { typeset, slots };
  try {
    return { html: parse(), slots };
  } finally {
    active = null;
  }
}
