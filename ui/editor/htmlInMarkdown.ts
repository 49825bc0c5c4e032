// What the Markdown language asks of the HTML language, loaded on demand. HTML support pulls in
// the CSS and JavaScript parsers too, a sixth of the start-up code, and few notes hold any HTML.
// The build points the Markdown package's import of '@codemirror/lang-html' here.
import { Parser, type Input, type PartialParse, type TreeFragment } from '@lezer/common';
import { defineLanguageFacet, Language, LanguageSupport, ParseContext } from '@codemirror/language';
import { StateEffect } from '@codemirror/state';
import { ViewPlugin } from '@codemirror/view';
import type { CompletionContext, CompletionResult } from '@codemirror/autocomplete';
import type * as LangHtml from '@codemirror/lang-html';

type HtmlConfig = Parameters<typeof LangHtml.html>[0];

/** Editors load HTML support this long after they open, unless a note's HTML asks for it first. */
const LOAD_AFTER_MS = 1500;

let loaded: typeof LangHtml | null = null;
let failed = false;
let loading: Promise<void> | null = null;
let markLoaded = () => {};
const whenLoaded = new Promise<void>((ok) => (markLoaded = ok));

function load(): Promise<void> {
  // A module that cannot load leaves HTML unhighlighted instead of asking again and again.
  loading ??= import('@codemirror/lang-html').then(
    (m) => {
      loaded = m;
      markLoaded();
    },
    () => {
      failed = true;
    },
  );
  return loading;
}

/** The HTML parser once loaded; until then it skips the range and has it parsed again later. */
class HtmlWhenLoaded extends Parser {
  private real: Parser | null = null;
  constructor(private readonly config: HtmlConfig) {
    super();
  }
  createParse(
    input: Input,
    fragments: readonly TreeFragment[],
    ranges: readonly { from: number; to: number }[],
  ): PartialParse {
    if (loaded) {
      this.real ??= loaded.html(this.config).language.parser;
      return this.real.createParse(input, fragments, ranges);
    }
    return ParseContext.getSkippingParser(failed ? undefined : load()).createParse(input, fragments, ranges);
  }
}

/** Adds the real HTML support (tag closing, completions, nested CSS and script) once it is in. */
function supportWhenLoaded(config: HtmlConfig) {
  return ViewPlugin.define((view) => {
    let open = true;
    // Loading starts here or at the first HTML parsed, whichever comes first.
    const timer = setTimeout(load, LOAD_AFTER_MS);
    void whenLoaded.then(() => {
      if (open && loaded) view.dispatch({ effects: StateEffect.appendConfig.of(loaded.html(config).support) });
    });
    return {
      destroy() {
        open = false;
        clearTimeout(timer);
      },
    };
  });
}

export function html(config: HtmlConfig = {}): LanguageSupport {
  return new LanguageSupport(new Language(defineLanguageFacet(), new HtmlWhenLoaded(config), [], 'html'), [
    supportWhenLoaded(config),
  ]);
}

/** Synchronous, as the Markdown language calls it: nothing until HTML support is in. */
export function htmlCompletionSource(context: CompletionContext): CompletionResult | null {
  if (loaded) return loaded.htmlCompletionSource(context) as CompletionResult | null;
  void load();
  return null;
}
