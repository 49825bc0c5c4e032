// Notes written to attack the page, in Chromium: a table of vectors drawn in the reading view,
// the live preview and the HTML export with probes that must never fire, then one test per road
// that once led out of the page (stylesheets, remote images, links, share links, deep notes).
import { after, before, describe, test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import {
  afterFrames,
  answerInPage,
  launchBrowser,
  newAppPage,
  pageSettled,
  persisted,
  runCommand,
  serveUi,
  shareFragment,
} from '../lib/browser.mjs';
import { dangerIn, hostileVectors } from '../lib/hostile.mjs';

// A 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=',
  'base64',
);

let server;
let browser;
const probes = [];
before(async () => {
  server = await serveUi({
    handle: (req, res, url) => {
      if (!url.pathname.startsWith('/probe/')) return false;
      probes.push(url.pathname + url.search);
      res.writeHead(200, { 'content-type': 'image/png', 'access-control-allow-origin': '*' }).end(PNG);
      return true;
    },
  });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

/**
 * A fresh page; every request it sends to another host is kept in `remote`. Chromium reports
 * the ones the page's policy stops as failed requests that never left; those are not kept.
 */
async function freshPage() {
  const p = await newAppPage(browser, server, { clipboard: true });
  p.remote = [];
  const remote = (r) => !r.url().startsWith(server.origin) && !/^(data|blob):/.test(r.url());
  p.page.on('requestfinished', (r) => remote(r) && p.remote.push(r.url()));
  p.page.on(
    'requestfailed',
    (r) =>
      remote(r) &&
      !['csp', 'net::ERR_BLOCKED_BY_CSP'].includes(r.failure()?.errorText) &&
      p.remote.push(`${r.url()} (${r.failure()?.errorText})`),
  );
  return p;
}

async function openNote(page, text) {
  await page.goto(`${server.url}#${await shareFragment(text)}`);
  await answerInPage(page, true);
  await page.waitForFunction(() => location.hash === '' && document.querySelector('.cm-content'));
}

async function readingView(page) {
  await page.locator('.cm-content').click();
  await page.keyboard.press('Control+e');
  await page.waitForSelector('article.kavro-prose');
}

test('no vector of the table runs script, loads a probe or reaches another host, in any view', async () => {
  const note = hostileVectors((name) => `/probe/${name}`)
    .map(([name, text]) => `## ${name}\n\n${text}`)
    .join('\n\n');
  const p = await freshPage();
  const { page } = p;
  probes.length = 0;
  await openNote(page, note);
  // The live preview draws the note as it opens.
  await page.waitForSelector('.cm-content .kavro-syntax', { state: 'attached' });
  await pageSettled(page);
  await readingView(page);
  await page.waitForSelector('pre.kavro-mermaid svg, .kavro-mermaid-error', { timeout: 20000 });
  for (const el of await page
    .locator('article.kavro-prose a, article.kavro-prose img, article.kavro-prose svg *')
    .all()) {
    await el.hover({ force: true, timeout: 300 }).catch(() => {});
  }
  await page
    .locator('article.kavro-prose a', { hasText: 'press' })
    .click({ timeout: 2000 })
    .catch(() => {});
  await pageSettled(page);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  const article = await page.locator('article.kavro-prose').innerHTML();
  assert.deepEqual(await page.evaluate(dangerIn, article), []);
  assert.equal(await page.locator('header').first().isVisible(), true, 'a note hid the header');
  assert.equal(
    await page
      .locator('text=Paste your API key')
      .first()
      .evaluate((el) => getComputedStyle(el).position)
      .catch(() => 'static'),
    'static',
  );

  const downloadPromise = page.waitForEvent('download');
  await runCommand(page, 'Export as HTML');
  const exported = await (
    await (await downloadPromise).createReadStream()
  )
    .toArray()
    .then((c) => Buffer.concat(c).toString('utf8'));
  const body = exported.slice(exported.indexOf('<body>'), exported.lastIndexOf('</body>'));
  assert.deepEqual(await page.evaluate(dangerIn, body), []);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(probes, [], 'a probe fired');
  assert.deepEqual(p.remote, [], 'the page reached another host');
  await p.context.close();
});

describe('roads that once led out of the page', () => {
  test('the page allows images only from itself, data: and blob:, and keeps window.open', async () => {
    const { page, context } = await freshPage();
    await page.goto(server.url);
    await page.waitForSelector('.cm-content, .kavro-home', { timeout: 20000 }).catch(() => {});
    const policy = await page.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute('content');
    assert.match(policy, /img-src 'self' data: blob:;/);
    const blocked = await page.evaluate(
      () =>
        new Promise((resolve) => {
          document.addEventListener('securitypolicyviolation', (e) => resolve(e.violatedDirective), { once: true });
          new Image().src = 'https://tracker.example/pixel.png';
          setTimeout(() => resolve('not blocked'), 3000);
        }),
    );
    assert.equal(blocked, 'img-src');
    assert.equal(await page.evaluate(() => typeof window.open === 'function' && !('t' in window)), true);
    await context.close();
  });

  test('a web image shows a quiet placeholder naming its host, and loads only when asked, for that note', async () => {
    const p = await freshPage();
    const { page } = p;
    probes.length = 0;
    const host = new URL(server.origin).host;
    await openNote(
      page,
      `# Pictures\n\n![chart](${server.origin}/probe/chart.png?who=reader)\n\n![gone](kavro:img_missing)`,
    );
    await page.waitForSelector('.cm-content .kavro-img-placeholder');
    assert.match(
      await page.locator('.cm-content .kavro-img-placeholder').first().innerText(),
      new RegExp(`Image from ${host}`),
    );
    await readingView(page);
    const placeholders = page.locator('article .kavro-img-placeholder');
    await placeholders.nth(1).waitFor();
    assert.deepEqual(await placeholders.allInnerTexts(), [`Image from ${host}\nLoad images from the web`, 'gone']);
    assert.deepEqual(probes, [], 'opening the note fetched its image');
    await page.getByRole('button', { name: 'Load images from the web' }).click();
    await page.waitForFunction(() => document.querySelector('article img[src^="blob:"]'));
    assert.deepEqual(probes, ['/probe/chart.png?who=reader']);
    await p.context.close();
  });

  test('links in the reading view never strand the page, and a share link asks before it adds a note', async () => {
    const p = await freshPage();
    const { page } = p;
    const appendix = await shareFragment('# Planted note\n');
    await openNote(page, `# Links\n\n[Docs](/app/assets/) [Missing](no-such-page) [Appendix](?#${appendix})`);
    await readingView(page);
    await page.evaluate(() => (window.__stayed = true));
    const count = () => page.evaluate(() => document.querySelectorAll('.kavro-tab, [role=tab]').length);
    const tabs = await count();
    for (const name of ['Docs', 'Missing']) {
      await page.getByRole('link', { name }).click();
      // A navigation the click started would have replaced the page by the frames after it.
      await afterFrames(page);
      assert.equal(new URL(page.url()).pathname, '/app/', name);
      assert.equal(await page.evaluate(() => window.__stayed), true, name);
    }
    await page.getByRole('link', { name: 'Appendix' }).click();
    assert.equal(await answerInPage(page, null), "Open the shared note 'Planted note'?");
    assert.equal(await page.evaluate(() => window.__stayed), true, 'the page was loaded again');
    assert.equal(await count(), tabs);
    await page.getByRole('link', { name: 'Appendix' }).click();
    await answerInPage(page, true);
    await page.waitForFunction(() =>
      document.querySelector('article.kavro-prose')?.textContent.includes('Planted note'),
    );
    assert.equal(await page.evaluate(() => window.__stayed), true);
    await p.context.close();
  });

  test('a note that breaks the parsers opens as plain text with a notice; the app and a reload stay usable', async () => {
    const p = await freshPage();
    const { page } = p;
    const stars = '*'.repeat(20000) + 'x' + '*'.repeat(20000);
    await openNote(page, stars);
    await page.waitForSelector('.kavro-parse-notice', { timeout: 30000 });
    await readingView(page);
    await page.waitForSelector('article .kavro-render-notice', { timeout: 30000 });
    assert.equal((await page.locator('article pre.kavro-plain-text').innerText()).length, stars.length);
    await page.keyboard.press('Control+e');
    await page.locator('article.kavro-prose').waitFor({ state: 'detached' });
    await persisted(page);
    await page.reload();
    await page.waitForSelector('.cm-content', { timeout: 30000 });
    assert.deepEqual(p.errors, []);

    // Three thousand nested quotes: the reading view and the export show the text, not nothing.
    const quotes = '>'.repeat(3000) + ' deep';
    await openNote(page, quotes);
    await readingView(page);
    await page.waitForSelector('article .kavro-render-notice', { timeout: 30000 });
    const downloadPromise = page.waitForEvent('download');
    await runCommand(page, 'Export as HTML');
    const exported = await (
      await (await downloadPromise).createReadStream()
    )
      .toArray()
      .then((c) => Buffer.concat(c).toString('utf8'));
    assert.ok(/kavro-plain-text[^>]*>(&gt;){3000} deep/.test(exported), 'the export holds the note as plain text');
    await p.context.close();
  });
});
