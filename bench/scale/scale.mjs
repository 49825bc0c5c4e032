// The scale benchmark. Every figure is taken side by side with its baseline in this run:
//   start        warm start until the window shows the last note and takes typing, 20,001
//                notes against 1,000 (and the first import of each, for context)
//   library      opening the library with 20,001 notes against 50; rows in the DOM
//   memory       the web process with the library open, 20,001 notes against 1,000; and
//                with a 20 MB note after six edits against the app with one small note
//                (that row alone: note-memory)
//   listing      list_notes through the bridge against cat of the same files; the refresh
//                after one note changed on disk against that full listing
//   typing       key to paint on the 20 MB note, the whole app against plain CodeMirror
//                with Markdown (headless Chromium, as the typing benchmark)
import { execFileSync, spawnSync } from 'node:child_process';
import { appendFileSync, cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { bigNoteText, cached, generateFolder, LAST_PHRASE } from './generate.mjs';
import { benchPrograms, descendants, median, sleep, start } from '../startup/probe.mjs';
import { launchHost, waitUntil } from '../../e2e/lib/host.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const build = resolve(process.argv[2] ?? join(here, '../../build'));
const RUNS = Number(process.env.RUNS ?? 3);
const KEYS = Number(process.env.KAVRO_BENCH_KEYS ?? 200);
const ONLY = new Set((process.env.SCALE_ONLY ?? 'start,library,memory,listing,typing').split(','));
const data = resolve(here, '../.data/scale');
mkdirSync(data, { recursive: true });

const folders = {
  big: cached(join(data, 'notes-20000'), () => ({
    bytes: generateFolder(join(data, 'notes-20000'), { notes: 20000, folders: 2000 }),
    notes: 20001,
  })),
  small: cached(join(data, 'notes-1000'), () => ({
    bytes: generateFolder(join(data, 'notes-1000'), { notes: 1000, folders: 100 }),
    notes: 1001,
  })),
  few: cached(join(data, 'notes-50'), () => ({
    bytes: generateFolder(join(data, 'notes-50'), { notes: 49, folders: 5 }),
    notes: 50,
  })),
};
const bigNote = bigNoteText();
const bigNoteBytes = Buffer.byteLength(bigNote);

const root = mkdtempSync(join(tmpdir(), 'kavro-bench-scale-'));
let missed = false;
const mb = (bytes) => `${(bytes / 1048576).toFixed(1)}MB`;
const ms = (x) => `${x.toFixed(x < 10 ? 1 : 0)}ms`;
const s = (x) => `${(x / 1000).toFixed(1)}s`;

/** One row of the summary; `limit` holds the ratio (`<=` only). */
function result(name, kavro, baseline, ratio, limit) {
  const r = ratio === null ? '-' : ratio.toFixed(2);
  if (limit !== null && ratio !== null && ratio > limit) missed = true;
  const line = `RESULT ${name} kavro=${kavro} baseline=${baseline} ratio=${r} target=${limit === null ? '-' : `<=${limit}`}`;
  console.log(line);
}

/** A fresh HOME whose notes folder is a copy of `notes` (a folder, or a map of files). */
function makeHome(name, notes) {
  const home = join(root, name);
  const dir = join(home, 'Kavro');
  mkdirSync(home, { recursive: true });
  if (typeof notes === 'string') cpSync(notes, dir, { recursive: true });
  else {
    mkdirSync(dir, { recursive: true });
    for (const [file, text] of Object.entries(notes)) writeFileSync(join(dir, file), text);
  }
  return home;
}

const COUNT_NOTES = `new Promise((ok) => {
  const open = indexedDB.open('kavro');
  open.onsuccess = () => {
    try {
      const c = open.result.transaction('files').objectStore('files').count();
      c.onsuccess = () => { open.result.close(); ok(c.result); };
      c.onerror = () => { open.result.close(); ok(0); };
    } catch { open.result.close(); ok(0); }
  };
  open.onerror = () => ok(0);
})`;

// Makes the note at `path` the active one for the next start, as if the user had left it open.
const activate = (path) => `new Promise((ok, fail) => {
  const open = indexedDB.open('kavro');
  open.onerror = () => fail(open.error);
  open.onsuccess = () => {
    const db = open.result;
    const all = db.transaction('files').objectStore('files').getAll();
    all.onsuccess = () => {
      const note = all.result.find((n) => n.path === ${JSON.stringify(path)} && !n.trashed);
      if (!note) { db.close(); fail(new Error('no note has that path')); return; }
      const tx = db.transaction('meta', 'readwrite');
      tx.objectStore('meta').put({ key: 'activeId', value: note.id });
      tx.oncomplete = () => { db.close(); ok(true); };
      tx.onerror = () => fail(tx.error);
    };
  };
})`;

/** The first start on a folder: time until every note is in the database; leaves the last note active. */
async function firstImport(home, notes) {
  const began = Date.now();
  const host = await launchHost({ home });
  try {
    await host.session('POST', '/timeouts', { script: 600000 });
    await host.eval("localStorage.setItem('kavro.onboarded', '1')");
    await waitUntil(async () => (await host.eval(COUNT_NOTES)) >= notes, {
      timeout: 20 * 60000,
      interval: 1000,
      what: `${notes} notes in the database`,
    });
    const took = Date.now() - began;
    await host.eval(activate('Last note.md'));
    return took;
  } finally {
    await host.close();
  }
}

/**
 * Proportional set size in kB of each of the host's processes, by kind; `anon` the same for
 * anonymous memory alone (the heaps), which the share of libraries that other programs on the
 * machine map at the same time does not move.
 */
function processMemory(pid) {
  const kinds = { host: 0, web: 0, network: 0, other: 0, anon: { host: 0, web: 0, network: 0, other: 0 } };
  for (const p of [pid, ...descendants(pid)]) {
    try {
      const comm = readFileSync(`/proc/${p}/comm`, 'utf8').trim();
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'));
      if (!m) continue;
      const kind =
        p === pid
          ? 'host'
          : comm.startsWith('WebKitWebProces')
            ? 'web'
            : comm.startsWith('WebKitNetwork')
              ? 'network'
              : 'other';
      kinds[kind] += Number(m[1]);
      kinds.anon[kind] += Number(
        /^Pss_Anon:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))?.[1] ?? 0,
      );
    } catch {
      // Gone already.
    }
  }
  return kinds;
}

/** Memory once the web process stops moving (within 1% over 1.5 s), at least 3 s from now. */
async function settledMemory(pid) {
  await sleep(3000);
  let last = processMemory(pid);
  for (let i = 0; i < 40; i++) {
    await sleep(1500);
    const now = processMemory(pid);
    if (Math.abs(now.web - last.web) <= last.web * 0.01) return now;
    last = now;
  }
  return last;
}

const showMemory = (label, m) => {
  const line = (k) =>
    `host ${mb(k.host * 1024).padStart(8)}  web ${mb(k.web * 1024).padStart(8)}  network ${mb(k.network * 1024).padStart(8)}  other ${mb(k.other * 1024).padStart(7)}`;
  console.log(`  ${label.padEnd(34)} ${line(m)}`);
  console.log(`  ${'  of it anonymous'.padEnd(34)} ${line(m.anon)}`);
};

const editorShows = (text) =>
  `(document.querySelector('.cm-content')?.textContent ?? '').includes(${JSON.stringify(text)})`;

// Opens the library as Mod-\ does and reports the time to the frame after its rows show.
// A key pressed while a large start is still under way can go unheard: with no library after
// 2 s it is pressed again, and the time counts from the press that opened it.
const OPEN_LIBRARY = `
  let t0 = 0;
  const press = () => {
    t0 = performance.now();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: '\\\\', ctrlKey: true, bubbles: true, cancelable: true }));
  };
  press();
  const check = () => {
    if (document.querySelector('.kavro-lib-body .kavro-lib-row')) {
      requestAnimationFrame(() => setTimeout(() => done({ ms: performance.now() - t0, rows: document.querySelectorAll('.kavro-lib-row').length })));
      return;
    }
    if (!document.querySelector('.kavro-lib') && performance.now() - t0 > 2000) press();
    requestAnimationFrame(check);
  };
  check();`;
const CLOSE_LIBRARY = `
  window.dispatchEvent(new KeyboardEvent('keydown', { key: '\\\\', ctrlKey: true, bubbles: true, cancelable: true }));
  const check = () => (document.querySelector('.kavro-lib') ? requestAnimationFrame(check) : requestAnimationFrame(() => done(true)));
  check();`;

// A full listing through the bridge, with the longest gap of a 0 ms timer chain meanwhile.
const FULL_LISTING = `
  let max = 0, last = performance.now(), on = true;
  const beat = () => { const now = performance.now(); max = Math.max(max, now - last); last = now; if (on) setTimeout(beat, 0); };
  setTimeout(beat, 0);
  const t0 = performance.now();
  window.__KAVRO_HOST__.invoke('list_notes').then((list) => {
    const took = performance.now() - t0;
    on = false;
    setTimeout(() => done({ ms: took, stall: Math.max(max, performance.now() - last), count: list.length }), 0);
  }, (e) => done({ error: String(e) }));`;

// Arms a watch for the next "notes-changed": from it until the editor shows `marker`.
const WATCH_REFRESH = `
  const w = (window.__scaleRefresh = { at: null, max: 0 });
  const on = (e) => {
    if (e.detail?.event !== 'notes-changed' || w.at !== null) return;
    w.at = performance.now();
    let last = w.at;
    const beat = () => { const now = performance.now(); w.max = Math.max(w.max, now - last); last = now; if (w.end === undefined) setTimeout(beat, 0); };
    setTimeout(beat, 0);
  };
  window.addEventListener('kavro-host-event', on);
  done(true);`;
const AWAIT_REFRESH = `
  const [marker] = args;
  const w = window.__scaleRefresh;
  const check = () => {
    if (w.at !== null && (document.querySelector('.cm-content')?.textContent ?? '').includes(marker)) {
      w.end = performance.now();
      done({ ms: w.end - w.at, stall: w.max });
    } else requestAnimationFrame(check);
  };
  check();`;

/** A host on `home` showing `marker` in its editor, for `fn`. */
async function withHost(home, marker, fn) {
  const host = await launchHost({ home });
  try {
    await host.session('POST', '/timeouts', { script: 600000 });
    await waitUntil(() => host.eval(editorShows(marker)), {
      timeout: 300000,
      interval: 250,
      what: 'the note in the editor',
    });
    // Start-up work (the sync's first listing) is done before anything is timed.
    await sleep(3000);
    return await fn(host);
  } finally {
    await host.close();
  }
}

async function libraryOpening(host) {
  const times = [];
  let rows = 0;
  for (let i = 0; i < Math.max(3, RUNS); i++) {
    const r = await host.evalAsync(OPEN_LIBRARY);
    times.push(r.ms);
    rows = r.rows;
    await host.evalAsync(CLOSE_LIBRARY);
  }
  return { ms: median(times), rows };
}

function catTime(dir) {
  const cmd = `find '${dir}' -name '*.md' -type f -print0 | xargs -0 cat > /dev/null`;
  const times = [];
  for (let i = 0; i <= RUNS; i++) {
    const t = process.hrtime.bigint();
    spawnSync('sh', ['-c', cmd]);
    if (i > 0) times.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  return median(times);
}

const sections = {
  async start(homes) {
    console.log('\n-- start: first import, then warm starts until the last note shows and takes typing');
    const imports = {
      big: await firstImport(homes.big, folders.big.notes),
      small: await firstImport(homes.small, folders.small.notes),
    };
    await firstImport(homes.few, folders.few.notes);
    const { probe, kavro } = benchPrograms(build);
    const ready = `${editorShows(LAST_PHRASE)} && !!document.activeElement?.closest('.cm-editor')`;
    const once = async (name) => {
      const run = await start(kavro, { home: homes[name], probe, ready, timeout: 300000 });
      await run.stop();
      return run.ms;
    };
    const times = { big: [], small: [] };
    for (let i = 0; i < RUNS; i++)
      for (const name of i % 2 ? ['big', 'small'] : ['small', 'big']) times[name].push(await once(name));
    console.log(
      `  first import: ${s(imports.big)} for ${folders.big.notes} notes, ${s(imports.small)} for ${folders.small.notes}`,
    );
    console.log(
      `  warm start (ms): ${folders.big.notes} notes ${times.big.map((x) => x.toFixed(0)).join(' ')}; ${folders.small.notes} notes ${times.small.map((x) => x.toFixed(0)).join(' ')}`,
    );
    const b = median(times.big);
    const k = median(times.small);
    result('start_20k_notes', ms(b), ms(k), b / k, 1.3);
    result('import_20k_notes', s(imports.big), s(imports.small), imports.big / imports.small, null);
  },

  async library(homes) {
    console.log('\n-- library: opening it, 20,001 notes against 50');
    const big = await withHost(homes.big, LAST_PHRASE, libraryOpening);
    const few = await withHost(homes.few, LAST_PHRASE, libraryOpening);
    console.log(
      `  ${folders.big.notes} notes: ${ms(big.ms)}, ${big.rows} rows in the DOM; ${folders.few.notes} notes: ${ms(few.ms)}, ${few.rows} rows`,
    );
    result('library_open_20k', ms(big.ms), ms(few.ms), big.ms / few.ms, 2);
    // The window shows about 30 rows; a virtualised list keeps a screenful or two more.
    console.log(`RESULT library_dom_rows kavro=${big.rows}rows baseline=- ratio=- target=<=150rows`);
    if (big.rows > 150) missed = true;
  },

  async memory(homes) {
    console.log('\n-- memory: each process, PSS');
    const withLibrary = (home) =>
      withHost(home, LAST_PHRASE, async (host) => {
        await host.evalAsync(OPEN_LIBRARY);
        return settledMemory(host.pid);
      });
    // The heaps' difference, as for the note below; when the collector last ran moves a single
    // figure by some megabytes, so the pairs alternate and the median counts.
    const extras = [];
    for (let i = 0; i < RUNS; i++) {
      const pair = {};
      for (const name of i % 2 ? ['small', 'big'] : ['big', 'small']) pair[name] = await withLibrary(homes[name]);
      showMemory(`${folders.small.notes} notes, library open`, pair.small);
      showMemory(`${folders.big.notes} notes, library open`, pair.big);
      const kinds = ['web', 'host', 'network'].map((k) => `${k} ${mb((pair.big.anon[k] - pair.small.anon[k]) * 1024)}`);
      console.log(`  ${'  more anonymous memory'.padEnd(34)} ${kinds.join('  ')}`);
      extras.push((pair.big.anon.web - pair.small.anon.web) * 1024);
    }
    const extra = median(extras);
    console.log(
      `  web process: ${mb(extra)} more anonymous memory for ${mb(folders.big.bytes)} of notes (median of ${RUNS})`,
    );
    result('memory_library_20k', mb(extra), mb(folders.big.bytes), extra / folders.big.bytes, 1.5);

    await sections['note-memory']();
  },

  async 'note-memory'() {
    const sixEdits = (home, marker, label) =>
      withHost(home, marker, async (host) => {
        for (let i = 0; i < 6; i++) {
          await host.eval("document.querySelector('.cm-content')?.focus()");
          await host.type(` edit ${i}`);
          // Long enough for the database save and the file write of each edit.
          await sleep(2500);
        }
        const memory = await settledMemory(host.pid);
        keepSmaps(host.pid, label);
        return memory;
      });
    const cases = {
      note: { home: makeHome('big-note', { 'Work log.md': bigNote }), marker: 'Work log', path: 'Work log.md' },
      empty: {
        home: makeHome('small-note', { 'Tiny.md': '# Tiny\n\nA small note.\n' }),
        marker: 'A small note',
        path: 'Tiny.md',
      },
    };
    // Each measured start opens its note from the database, as a user's does.
    for (const c of Object.values(cases)) await prepareOnboarded(c.home, c.path);
    // The heaps' difference: a difference of whole PSS also moves with how many processes on
    // the machine share the web engine's libraries at either moment. When the collector last
    // ran moves a single figure by megabytes, so the pairs alternate and the median counts.
    const extras = [];
    for (let i = 0; i < RUNS; i++) {
      const pair = {};
      for (const name of i % 2 ? ['empty', 'note'] : ['note', 'empty'])
        pair[name] = await sixEdits(cases[name].home, cases[name].marker, `${name}-${i}`);
      showMemory('one small note, six edits', pair.empty);
      showMemory(`${mb(bigNoteBytes)} note, six edits`, pair.note);
      const kinds = ['web', 'host', 'network'].map(
        (k) => `${k} ${mb((pair.note.anon[k] - pair.empty.anon[k]) * 1024)}`,
      );
      console.log(`  ${'  more anonymous memory'.padEnd(34)} ${kinds.join('  ')}`);
      extras.push((pair.note.anon.web - pair.empty.anon.web) * 1024);
    }
    const more = median(extras);
    console.log(
      `  web process: ${mb(more)} more anonymous memory for a ${mb(bigNoteBytes)} note (median of ${RUNS}: ${extras.map(mb).join(' ')})`,
    );
    result('memory_big_note', mb(more), mb(bigNoteBytes), more / bigNoteBytes, 3);
  },

  async listing(homes) {
    console.log('\n-- listing: list_notes through the bridge, and the refresh after one note changed');
    const dir = join(homes.big, 'Kavro');
    const figures = await withHost(homes.big, LAST_PHRASE, async (host) => {
      const full = [];
      for (let i = 0; i < RUNS; i++) {
        const r = await host.evalAsync(FULL_LISTING);
        if (r.error) throw new Error(`list_notes failed: ${r.error}`);
        full.push(r);
      }
      const refresh = [];
      for (let i = 0; i < RUNS; i++) {
        await host.evalAsync(WATCH_REFRESH);
        const marker = `Marker ${i} ${Date.now()}`;
        appendFileSync(join(dir, 'Last note.md'), `\n${marker}\n`);
        refresh.push(await host.evalAsync(AWAIT_REFRESH, marker));
      }
      return { full, refresh };
    });
    const cat = catTime(dir);
    const full = median(figures.full.map((r) => r.ms));
    const fullStall = median(figures.full.map((r) => r.stall));
    const refresh = median(figures.refresh.map((r) => r.ms));
    const refreshStall = median(figures.refresh.map((r) => r.stall));
    console.log(
      `  full listing of ${figures.full[0].count} notes: ${ms(full)} (longest stall ${ms(fullStall)}); cat ${ms(cat)}`,
    );
    console.log(`  refresh after one change: ${ms(refresh)} (longest stall ${ms(refreshStall)})`);
    result('list_notes_bridge', ms(full), ms(cat), full / cat, null);
    result('refresh_one_change', ms(refresh), ms(full), refresh / full, 0.05);
    result('refresh_stall', ms(refreshStall), ms(fullStall), refreshStall / fullStall, 0.5);
  },

  async typing() {
    console.log(
      `\n-- typing: key to paint on the ${mb(bigNoteBytes)} note (${bigNote.split('\n').length} lines), ${KEYS} keys each`,
    );
    const { keyLatencies, percentile } = await import('../typing/latency.mjs');
    const { serveUi, chromiumPath, distDir } = await import('../../e2e/lib/browser.mjs');
    const { chromium } = await import('../../e2e/node_modules/playwright-core/index.mjs');
    const ui = join(here, '../../ui');
    const testbed = join(root, 'testbed');
    execFileSync(
      'npx',
      ['vite', 'build', '--config', 'editor/testbed/vite.config.ts', '--outDir', testbed, '--logLevel', 'error'],
      { cwd: ui, stdio: 'inherit' },
    );
    const appServer = await serveUi({ dist: distDir });
    const plainServer = await serveUi({ dist: testbed });
    const browser = await chromium.launch({
      executablePath: chromiumPath(),
      headless: true,
      args: [
        '--disable-gpu',
        '--disable-gpu-vsync',
        '--disable-frame-rate-limit',
        '--no-first-run',
        '--disable-background-networking',
      ],
    });
    const viewport = { width: 1200, height: 800 };
    const mid = () => {
      const v = document.querySelector('.cm-content').cmTile.root.view;
      const at = v.state.doc.lineAt(v.state.doc.length >> 1).to;
      v.dispatch({ selection: { anchor: at }, scrollIntoView: true });
      v.focus();
      return v.state.doc.length;
    };
    const docLength = () => document.querySelector('.cm-content').cmTile.root.view.state.doc.length;
    const runs = { kavro: [], plain: [] };
    try {
      for (let r = 0; r < 2; r++) {
        // The whole app, its notes store and database included, with the note open in its editor.
        const app = await browser.newContext({ viewport });
        const page = await app.newPage();
        await page.goto(appServer.url);
        await page.waitForSelector('.cm-content');
        await page.evaluate(seedNote, bigNote);
        await page.reload();
        await page.waitForFunction(
          () => (document.querySelector('.cm-content')?.textContent ?? '').includes('Work log'),
          null,
          { timeout: 120000 },
        );
        await page.waitForTimeout(1000);
        const before = await page.evaluate(mid);
        await page.waitForTimeout(500);
        runs.kavro.push(...(await keyLatencies(page, { keys: KEYS })));
        const after = await page.evaluate(docLength);
        if (after !== before + 30 + KEYS)
          throw new Error(`the keystrokes did not all land in the app: ${after - before}`);
        await app.close();

        const plainPage = await browser.newPage({ viewport });
        await plainPage.goto(plainServer.url + 'plain.html');
        await plainPage.waitForFunction(() => window.plain?.view);
        await plainPage.evaluate((text) => window.plain.view.dispatch({ changes: { from: 0, insert: text } }), bigNote);
        const plainBefore = await plainPage.evaluate(mid);
        await plainPage.waitForTimeout(500);
        runs.plain.push(...(await keyLatencies(plainPage, { keys: KEYS })));
        if ((await plainPage.evaluate(docLength)) !== plainBefore + 30 + KEYS)
          throw new Error('the keystrokes did not all land in plain CodeMirror');
        await plainPage.close();
      }
    } finally {
      await browser.close();
      await appServer.close();
      await plainServer.close();
    }
    const row = (xs) => ({ median: percentile(xs, 50), p95: percentile(xs, 95), max: Math.max(...xs) });
    const k = row(runs.kavro);
    const p = row(runs.plain);
    console.log(`  plain CodeMirror + Markdown  median ${ms(p.median)}  p95 ${ms(p.p95)}  max ${ms(p.max)}`);
    console.log(`  Kavro app                    median ${ms(k.median)}  p95 ${ms(k.p95)}  max ${ms(k.max)}`);
    result('big_note_typing_p95', ms(k.p95), ms(p.p95), k.p95 / p.p95, 1.5);
  },
};

/** Puts `text` into the app's database as the one open note (run in the page). */
async function seedNote(text) {
  localStorage.setItem('kavro.onboarded', '1');
  const db = await new Promise((ok, fail) => {
    const open = indexedDB.open('kavro');
    open.onsuccess = () => ok(open.result);
    open.onerror = () => fail(open.error);
  });
  const tx = db.transaction(['files', 'meta'], 'readwrite');
  const now = Date.now();
  tx.objectStore('files').put({
    id: 'work-log',
    name: 'Work log',
    content: text,
    dir: 'auto',
    autoNamed: false,
    createdAt: now,
    updatedAt: now,
    order: 1,
  });
  tx.objectStore('meta').put({ key: 'activeId', value: 'work-log' });
  tx.objectStore('meta').put({ key: 'openIds', value: ['work-log'] });
  await new Promise((ok, fail) => {
    tx.oncomplete = ok;
    tx.onerror = () => fail(tx.error);
  });
  db.close();
}

// Whether the database holds a note of the file at `path`.
const holdsNote = (path) => `new Promise((ok) => {
  const open = indexedDB.open('kavro');
  open.onerror = () => ok(false);
  open.onsuccess = () => {
    try {
      const all = open.result.transaction('files').objectStore('files').getAll();
      all.onsuccess = () => { open.result.close(); ok(all.result.some((n) => n.path === ${JSON.stringify(path)} && !n.trashed)); };
      all.onerror = () => { open.result.close(); ok(false); };
    } catch { open.result.close(); ok(false); }
  };
})`;

/**
 * A first start that dismisses the welcome and, given the `path` of a note in the folder, waits
 * for it to reach the database, so later starts open straight on the note, from the database.
 */
async function prepareOnboarded(home, path) {
  const host = await launchHost({ home });
  try {
    await host.eval("localStorage.setItem('kavro.onboarded', '1')");
    if (path)
      await waitUntil(() => host.eval(holdsNote(path)), {
        timeout: 300000,
        interval: 500,
        what: `${path} in the database`,
      });
  } finally {
    await host.close();
  }
}

/** With SCALE_SMAPS=<folder>, the web process's memory map is kept there as `<label>.smaps`. */
function keepSmaps(pid, label) {
  const dir = process.env.SCALE_SMAPS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  for (const p of descendants(pid)) {
    try {
      if (!readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      writeFileSync(join(dir, `${label}.smaps`), readFileSync(`/proc/${p}/smaps`, 'utf8'));
    } catch {
      // Gone already.
    }
  }
}

try {
  const homes = {
    big: makeHome('notes-20000', join(data, 'notes-20000')),
    small: makeHome('notes-1000', join(data, 'notes-1000')),
    few: makeHome('notes-50', join(data, 'notes-50')),
  };
  const needsHomes = ['library', 'memory', 'listing'].some((n) => ONLY.has(n));
  if (needsHomes && !ONLY.has('start')) {
    // The other sections start from homes that have imported their folder once.
    for (const [name, f] of Object.entries(folders)) await firstImport(homes[name], f.notes);
  }
  for (const [name, run] of Object.entries(sections)) if (ONLY.has(name)) await run(homes);
} finally {
  rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
process.exitCode = missed ? 1 : 0;
