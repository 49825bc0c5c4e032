import type { Plugin } from 'vite';
import { createHash } from 'node:crypto';
import { readFile, writeFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';

// What the offline shell stores at install: the code and styles of the parts that load on
// demand (reading view, diagrams, math, dialogs, code languages) and the fonts in use. The
// older font formats are left to the network; every browser that runs the app takes WOFF2.
const PRECACHED = /\.(js|css|woff2)$/;

/**
 * Writes the build's chunk list into the service worker, with a cache name of its own, so
 * the first use of a part while offline finds it, and a new build replaces the old cache.
 */
export function precacheChunks(): Plugin {
  let outDir = 'dist';
  let files: string[] = [];
  return {
    name: 'kavro-precache-chunks',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    generateBundle(_options, bundle) {
      files = Object.keys(bundle)
        .filter((f) => PRECACHED.test(f))
        .sort();
    },
    async closeBundle() {
      const file = join(outDir, 'sw.js');
      const source = await readFile(file, 'utf8');
      const version = createHash('sha256').update(files.join('\n')).digest('hex').slice(0, 12);
      const out = source
        .replace(/^const CACHE = '[^']*';$/m, `const CACHE = 'kavro-shell-${version}';`)
        .replace(/^const PRECACHE = \[\];$/m, `const PRECACHE = ${JSON.stringify(files.map((f) => `./${f}`))};`);
      if (out === source) throw new Error('sw.js: the CACHE and PRECACHE lines to fill in were not found');
      await writeFile(file, out);
    },
  };
}
