import type { Plugin } from 'vite';
import { fileURLToPath } from 'node:url';

const standIn = fileURLToPath(new URL('./editor/htmlInMarkdown.ts', import.meta.url));

/**
 * Points the Markdown language's import of the HTML language at a stand-in that loads it on
 * demand, so the HTML, CSS and JavaScript parsers leave the start-up bundle. Every other
 * import of the HTML language (the stand-in's own, fenced code) gets the real module.
 */
export function lazyHtmlInMarkdown(): Plugin {
  return {
    name: 'kavro-lazy-html-in-markdown',
    enforce: 'pre',
    resolveId(source, importer) {
      if (source === '@codemirror/lang-html' && importer && /[\\/]@codemirror[\\/]lang-markdown[\\/]/.test(importer))
        return standIn;
      return null;
    },
  };
}
