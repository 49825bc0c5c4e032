// Builds the UI into a temporary folder and follows its module graph from index.html:
// module scripts, modulepreload links and static imports are initial, and so is the app's own
// chunk (loaded right after the first frame of a saved note); the rest is later.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, existsSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const TARGET_KB = 300;
const ui = fileURLToPath(new URL('../../ui', import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'kavro-bundle-'));

const gz = (buf) => gzipSync(buf, { level: 9 }).length;
const kb = (n) => `${(n / 1024).toFixed(1)}KB`;

/** Files a page path names: "/app/assets/x.js" and "./assets/x.js" both map into the build. */
function fileOf(spec, from) {
  if (/^[a-z]+:/i.test(spec)) return null;
  const path = spec.startsWith('/app/')
    ? join(out, spec.slice(5))
    : spec.startsWith('/')
      ? join(out, spec)
      : resolve(from, spec);
  return existsSync(path) && statSync(path).isFile() ? path : null;
}

/** Static import and re-export specifiers of a module (never `import(...)`). */
export function staticImports(code) {
  const specs = [];
  const re = /(?<![\w$.])(?:import|export)(?=[\s{*"'`])[^"'`();]*?["'`]([^"'`\n]+?\.js)["'`]/g;
  for (let m; (m = re.exec(code));) specs.push(m[1]);
  return specs;
}

try {
  execFileSync('npx', ['vite', 'build', '--outDir', out, '--emptyOutDir', '--logLevel', 'error'], {
    cwd: ui,
    stdio: 'inherit',
  });
  const html = readFileSync(join(out, 'index.html'), 'utf8');
  const entries = [];
  for (const m of html.matchAll(/<script\b[^>]*\btype="module"[^>]*\bsrc="([^"]+)"/g)) entries.push(m[1]);
  for (const m of html.matchAll(/<link\b[^>]*\brel="modulepreload"[^>]*\bhref="([^"]+)"/g)) entries.push(m[1]);
  const inline = [...html.matchAll(/<script\b(?![^>]*\bsrc=)[^>]*>([\s\S]*?)<\/script>/g)].map((m) => m[1]).join('\n');
  if (!entries.length) throw new Error('index.html names no module script');

  /** `roots` and every file they import statically, less those in `known`. */
  const closure = (roots, known = new Set()) => {
    const found = new Set();
    const queue = [...roots];
    while (queue.length) {
      const file = queue.shift();
      if (found.has(file) || known.has(file)) continue;
      found.add(file);
      for (const spec of staticImports(readFileSync(file, 'utf8'))) {
        const dep = fileOf(spec, dirname(file));
        if (dep) queue.push(dep);
      }
    }
    return found;
  };
  // A saved note is painted by the entry alone; the app itself (its chunk named renderApp)
  // follows that frame, and comes before any paint on a first start. Both count as initial.
  const noteFirst = closure(entries.map((e) => fileOf(e, out)).filter(Boolean));
  const appChunk = readdirSync(join(out, 'assets'))
    .filter((f) => /^renderApp-.*\.js$/.test(f))
    .map((f) => join(out, 'assets', f));
  const initial = new Set([...noteFirst, ...closure(appChunk, noteFirst)]);
  const allJs = [];
  const walk = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      if (e.isDirectory()) walk(join(dir, e.name));
      else if (e.name.endsWith('.js') || e.name.endsWith('.mjs')) allJs.push(join(dir, e.name));
    }
  };
  walk(out);
  const size = (files) => files.reduce((s, f) => s + gz(readFileSync(f)), 0);
  const initialFiles = [...initial];
  const laterFiles = allJs.filter((f) => !initial.has(f));
  const initialBytes = size(initialFiles) + (inline ? gz(Buffer.from(inline)) : 0);
  const laterBytes = size(laterFiles);

  console.log(`UI JavaScript, gzip -9 (${allJs.length} files)`);
  for (const f of initialFiles) console.log(`  initial  ${kb(gz(readFileSync(f))).padStart(9)}  ${relative(out, f)}`);
  if (inline) console.log(`  initial  ${kb(gz(Buffer.from(inline))).padStart(9)}  (inline script of index.html)`);
  const biggest = laterFiles
    .map((f) => [gz(readFileSync(f)), f])
    .sort((a, b) => b[0] - a[0])
    .slice(0, 8);
  for (const [n, f] of biggest) console.log(`  later    ${kb(n).padStart(9)}  ${relative(out, f)}`);
  console.log(`  loaded later, on first use: ${kb(laterBytes)} in ${laterFiles.length} files`);
  const noteFirstBytes = size([...noteFirst]) + (inline ? gz(Buffer.from(inline)) : 0);
  console.log(
    `  before a saved note's first paint: ${kb(noteFirstBytes)} in ${noteFirst.size} files; the app's code follows that frame`,
  );
  console.log(
    `  initial, up to the app's first paint: ${kb(initialBytes)} in ${initialFiles.length} files, ratio ${(initialBytes / 1024 / TARGET_KB).toFixed(2)} of the ${TARGET_KB} KB budget (target <= ${TARGET_KB} KB)`,
  );
  console.log(`RESULT ui_later_js kavro=${kb(laterBytes)} baseline=- ratio=- target=-`);
  console.log(`RESULT ui_initial_js kavro=${kb(initialBytes)} baseline=- ratio=- target=<=${TARGET_KB}KB`);
  if (initialBytes / 1024 > TARGET_KB) process.exitCode = 1;
} finally {
  rmSync(out, { recursive: true, force: true });
}
