// Shared harness for UI tests in Debian's Chromium: serves the built UI (ui/dist, or
// KAVRO_UI_DIST) under /app/ on 127.0.0.1 and opens pages in a fresh browser profile.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { execFileSync } from 'node:child_process';
import { join, extname, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const here = fileURLToPath(new URL('.', import.meta.url));
export const distDir = resolve(process.env.KAVRO_UI_DIST ?? join(here, '../../ui/dist'));

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.ttf': 'font/ttf',
  '.ico': 'image/x-icon',
  '.webmanifest': 'application/manifest+json',
  '.txt': 'text/plain',
};

/**
 * Starts a static server for the built UI. `routes` (path → handler) and `handle`
 * (returns true when it answered) may answer other paths first.
 */
export async function serveUi({ routes = {}, handle, dist = distDir } = {}) {
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (routes[url.pathname]) return routes[url.pathname](req, res);
    if (handle && (await handle(req, res, url))) return;
    if (!url.pathname.startsWith('/app/')) {
      res.writeHead(404).end();
      return;
    }
    let rel = normalize(decodeURIComponent(url.pathname.slice('/app/'.length)));
    if (rel.startsWith('..')) {
      res.writeHead(404).end();
      return;
    }
    if (rel === '.' || rel === '' || url.pathname.endsWith('/')) rel = join(rel, 'index.html');
    try {
      const file = join(dist, rel);
      if (!(await stat(file)).isFile()) throw new Error('not a file');
      res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
      res.end(await readFile(file));
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/app/`,
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((ok) => server.close(ok)),
  };
}

/**
 * Builds the UI once more into a temporary folder with extra build settings
 * (for example the AI providers' addresses pointed at a stub) and returns the folder.
 */
export async function buildUi(env) {
  const { mkdtemp } = await import('node:fs/promises');
  const { tmpdir } = await import('node:os');
  const out = await mkdtemp(join(tmpdir(), 'kavro-ui-'));
  execFileSync('npx', ['vite', 'build', '--logLevel', 'error', '--outDir', out, '--emptyOutDir'], {
    cwd: join(here, '../../ui'),
    env: { ...process.env, ...env },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  return out;
}

/** Finds Chromium on PATH, or KAVRO_CHROMIUM. */
export function chromiumPath() {
  if (process.env.KAVRO_CHROMIUM) return process.env.KAVRO_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch {
      /* next */
    }
  }
  throw new Error("Chromium was not found on PATH; install Debian's chromium or set KAVRO_CHROMIUM.");
}

/** Launches headless Chromium with a fresh profile, offline-friendly flags. */
export async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

/**
 * One test's browser session: a server for the UI, a browser and a context.
 * `use()` returns { server, browser, context, page, close }.
 */
export async function openApp({
  routes,
  handle,
  dist,
  colorScheme,
  viewport = { width: 1200, height: 800 },
  permissions = [],
  serviceWorkers,
} = {}) {
  const server = await serveUi({ routes, handle, dist });
  const browser = await launchBrowser();
  const context = await browser.newContext({ viewport, colorScheme, permissions, serviceWorkers });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  return {
    server,
    browser,
    context,
    page,
    errors,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

const onboarded = () => {
  const d = new Date();
  const p = (n) => String(n).padStart(2, '0');
  localStorage.setItem('kavro.onboarded', '1');
  localStorage.setItem('kavro.lastSeen', `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`);
};

/** The app in a fresh profile with the welcome and the nudge already behind it, unless `fresh`. */
export async function startApp({ fresh = false, ...options } = {}) {
  const app = await openApp(options);
  if (!fresh) await app.page.addInitScript(onboarded);
  await app.page.goto(app.server.url);
  await app.page.waitForSelector('.kavro-root');
  return app;
}

/** Runs `fn` on a started app; the page must raise no errors meanwhile. */
export async function withApp(options, fn) {
  const app = await startApp(options);
  try {
    await fn(app.page, app);
    assert.deepEqual(app.errors.map(String), []);
  } finally {
    await app.close();
  }
}

/** Holds the app's code back from `page` until `release()`, so the editor shown before it can be used. */
export async function holdAppCode(page) {
  let release;
  const held = new Promise((ok) => (release = ok));
  const appCode = /\/assets\/renderApp-[^/]*\.js$/;
  await page.route(appCode, async (route) => {
    await held;
    await route.continue();
  });
  return { release, stop: () => page.unroute(appCode) };
}

/** The fragment of a plain share link carrying `text`, as the app makes them. */
export async function shareFragment(text) {
  const { gzipSync } = await import('node:zlib');
  return 's=u.' + gzipSync(Buffer.from(text, 'utf8')).toString('base64url');
}

/**
 * Answers the app's own in-page question: types `text` into its passphrase field when it has
 * one and confirms, or cancels when `text` is null. Returns the question's title.
 */
export async function answerInPage(page, text) {
  const dialog = page.locator('.kavro-page-question');
  await dialog.waitFor({ timeout: 30000 });
  const title = await dialog.locator('.kavro-modal-title').innerText();
  if (text === null) await dialog.getByRole('button', { name: 'Cancel' }).click();
  else {
    if (typeof text === 'string') await dialog.locator('input[type=password]').fill(text);
    await dialog.locator('button[type=submit]').click();
  }
  await dialog.waitFor({ state: 'detached' });
  return title;
}

/** Opens the app on a share link of `text`, agrees to open it, and waits until its note is the open one. */
export async function openSharedNote(page, appUrl, text) {
  await page.goto(`${appUrl}#${await shareFragment(text)}`);
  await answerInPage(page, true);
  await page.waitForFunction(() => location.hash === '' && document.querySelector('.cm-content'));
}

/** Runs a command of the palette by its label, as a user types it. */
export async function runCommand(page, label) {
  await page.keyboard.press('Control+k');
  const input = page.getByRole('dialog', { name: 'Command palette' }).getByRole('combobox');
  await input.fill(label);
  await page.getByRole('option', { name: label, exact: false }).first().waitFor();
  await input.press('Enter');
}

/**
 * A page in a fresh profile with the welcome already seen. Browser dialogs are recorded
 * in `dialogs` and answered from `answers` in order (null dismisses a prompt).
 */
export async function newAppPage(browser, server, { answers = [], clipboard = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  if (clipboard) await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
  const page = await context.newPage();
  await page.addInitScript(() => localStorage.setItem('kavro.onboarded', '1'));
  const dialogs = [];
  page.on('dialog', async (d) => {
    dialogs.push({ type: d.type(), message: d.message() });
    const answer = answers.shift();
    if (d.type() === 'prompt' && answer != null) await d.accept(answer);
    else if (d.type() === 'prompt') await d.dismiss();
    else await d.accept();
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  return { context, page, dialogs, errors };
}

/**
 * Waits until the page's store has persisted every change: its automation hook's promise, at
 * most `timeout` ms. What a reload or another page must find is then in the database.
 */
export async function persisted(page, timeout = 30000) {
  await page.waitForFunction(() => !!window.__KAVRO_AUTOMATION__, null, { timeout });
  await page.evaluate(
    (ms) =>
      Promise.race([
        window.__KAVRO_AUTOMATION__.persisted(),
        new Promise((_, fail) => setTimeout(() => fail(new Error(`the store did not persist within ${ms} ms`)), ms)),
      ]),
    timeout,
  );
}

/**
 * Resolves once the page has run every timer it set to fire within `ms` from now: a timer of
 * the page's own, set now for `ms`, fires after them however busy the machine is. For checks
 * that something did not happen within the app's own delay.
 */
export function pageTimersRun(page, ms) {
  return page.evaluate((wait) => new Promise((ok) => setTimeout(ok, wait)), ms);
}

/** Resolves once the page has drawn two more frames and run the task after them: what the last events started (a render, its effects) is done. */
export function afterFrames(page) {
  return page.evaluate(
    () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(ok, 0)))),
  );
}

/**
 * Resolves once every image in the page has loaded or failed (at most `timeout` ms), and the
 * frames after that are drawn: handlers a load or an error would run have run by then.
 */
export async function pageSettled(page, timeout = 30000) {
  await page.waitForFunction(() => [...document.images].every((img) => img.complete), null, { timeout });
  await afterFrames(page);
}
