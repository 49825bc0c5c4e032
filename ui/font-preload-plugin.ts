import type { Plugin } from 'vite';

/** Faces the first screen sets its text in: the interface's and a note's body and headings (Latin). */
const FIRST_SCREEN_FACES = /^assets\/(inter-latin-(400|500)|newsreader-latin-(400|600))-normal-[\w-]+\.woff2$/;

/**
 * Preloads the fonts of the first screen. Fetched beside the start-up script, they are ready
 * by the first layout; otherwise that layout looks up a system stand-in for every family of
 * each font stack, size and weight while they load, which costs more than the fonts.
 */
export function preloadFirstScreenFonts(): Plugin {
  let base = '/';
  return {
    name: 'kavro-font-preload',
    apply: 'build',
    configResolved(config) {
      base = config.base;
    },
    transformIndexHtml: {
      order: 'post',
      handler(html, { bundle }) {
        const links = Object.keys(bundle ?? {})
          .filter((name) => FIRST_SCREEN_FACES.test(name))
          .sort()
          .map((name) => `<link rel="preload" as="font" type="font/woff2" crossorigin href="${base}${name}">`);
        return links.length ? html.replace('</title>', `</title>\n    ${links.join('\n    ')}`) : html;
      },
    },
  };
}
