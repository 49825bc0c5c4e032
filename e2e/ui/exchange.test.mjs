// The reading view, share links and exports as a user meets them in Chromium,
// including notes written to attack the page.
import { after, before, describe, test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import {
  afterFrames,
  answerInPage,
  launchBrowser,
  newAppPage,
  openSharedNote,
  pageSettled,
  persisted,
  runCommand,
  serveUi,
  shareFragment,
} from '../lib/browser.mjs';

let server;
let browser;
before(async () => {
  server = await serveUi();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const newPage = (options) => newAppPage(browser, server, options);
const openNoteFromLink = (page, text) => openSharedNote(page, server.url, text);

/** Waits until the page has shown an alert (its dialogs are recorded by newAppPage). */
async function untilAlert({ page, dialogs }, timeout = 30000) {
  for (const end = Date.now() + timeout; !dialogs.some((d) => d.type === 'alert');) {
    if (Date.now() > end) throw new Error(`no alert; dialogs so far: ${JSON.stringify(dialogs)}`);
    await page.waitForTimeout(50);
  }
}

async function readingView(page) {
  await page.locator('.cm-content').click();
  await page.keyboard.press('Control+e');
  await page.waitForSelector('article.kavro-prose');
}

describe('share links', () => {
  test('a plain link asks before it opens, then clears its address', async () => {
    const { context, page, dialogs } = await newPage();
    await page.goto(`${server.url}#${await shareFragment('# Shared plan\n\nBring the map.')}`);
    assert.equal(await answerInPage(page, true), "Open the shared note 'Shared plan'?");
    await page.waitForFunction(() => location.hash === '' && document.querySelector('.cm-content'));
    assert.match(await page.locator('.cm-content').innerText(), /Bring the map\./);
    assert.deepEqual(dialogs, []);
    await persisted(page);
    await page.reload();
    await page.waitForSelector('.cm-content');
    // A second import would start once the store is ready, and save what it imported.
    await persisted(page);
    await afterFrames(page);
    await persisted(page);
    assert.equal(await page.locator('.kavro-page-question').count(), 0, 'no second question');
    const copies = await page.evaluate(
      () =>
        new Promise((resolve, reject) => {
          const open = indexedDB.open('kavro');
          open.onerror = () => reject(open.error);
          open.onsuccess = () => {
            const all = open.result.transaction('files').objectStore('files').getAll();
            all.onsuccess = () => resolve(all.result.filter((n) => n.content.includes('Bring the map')).length);
          };
        }),
    );
    assert.equal(copies, 1, 'a reload does not import the link again');
    await context.close();
  });

  test('a link made with a passphrase typed in the page opens only with it', async () => {
    const maker = await newPage({ clipboard: true });
    await openNoteFromLink(maker.page, 'Secret **recipe**');
    await runCommand(maker.page, 'Create share link');
    assert.equal(await answerInPage(maker.page, 'open sesame'), 'Passphrase to encrypt (leave blank for none):');
    // The alert follows the key derivation (600,000 rounds), slow on a loaded machine.
    await untilAlert(maker, 60000);
    const link = await maker.page.evaluate(() => navigator.clipboard.readText());
    assert.match(link, /#s=k\.[A-Za-z0-9_-]+$/);
    assert.deepEqual(
      maker.dialogs.map((d) => d.message),
      ['Share link copied to clipboard.'],
      'no browser prompt shows the passphrase',
    );
    await maker.context.close();

    const wrong = await newPage();
    await wrong.page.goto(link);
    assert.equal(await answerInPage(wrong.page, 'nope'), 'This shared note is encrypted. Passphrase:');
    await untilAlert(wrong, 60000);
    assert.deepEqual(
      wrong.dialogs.map((d) => d.message),
      ['Could not open the shared note (wrong passphrase?).'],
    );
    assert.match(await wrong.page.evaluate(() => location.hash), /^#s=k\./);
    assert.doesNotMatch(await wrong.page.locator('.cm-content').innerText(), /recipe/);
    await wrong.context.close();

    const cancelled = await newPage();
    await cancelled.page.goto(link);
    await answerInPage(cancelled.page, null);
    await cancelled.page.waitForFunction(() => location.hash === '');
    assert.doesNotMatch(await cancelled.page.locator('.cm-content').innerText(), /recipe/);
    await cancelled.context.close();

    const right = await newPage();
    await right.page.goto(link);
    await answerInPage(right.page, 'open sesame');
    assert.equal(await answerInPage(right.page, true), "Open the shared note 'Secret recipe'?");
    await right.page.waitForFunction(() => location.hash === '' && document.querySelector('.cm-content'));
    assert.match(await right.page.locator('.cm-content').innerText(), /Secret \*\*recipe\*\*|Secret recipe/);
    await right.context.close();
  });
});

describe('reading view', () => {
  test('draws a diagram, shows a broken one as its error, and sets each paragraph in its own direction', async () => {
    const { context, page, errors } = await newPage();
    const note =
      'مرحبا بالعالم\n\nHello world\n\n```mermaid\ngraph TD; A-->B\n```\n\n```mermaid\nthis is not a diagram\n```\n';
    await openNoteFromLink(page, note);
    await readingView(page);
    const article = page.locator('article.kavro-prose');
    assert.equal(await article.getAttribute('dir'), 'rtl');
    assert.deepEqual(
      await article.evaluate((el) =>
        [...el.children].slice(0, 2).map((c) => [c.getAttribute('dir'), getComputedStyle(c).direction]),
      ),
      [
        ['auto', 'rtl'],
        ['auto', 'ltr'],
      ],
    );
    await page.waitForSelector('pre.kavro-mermaid svg', { timeout: 20000 });
    await page.waitForSelector('.kavro-mermaid-error', { timeout: 20000 });
    assert.deepEqual(errors, []);
    await context.close();
  });
});

const hostile = [
  '<script>window.__pwned = "script"</script>',
  '<img src="x" onerror="window.__pwned = \'img\'">',
  '<svg><script>window.__pwned = "svg"</script><circle onload="window.__pwned = \'svg2\'"/></svg>',
  '<math><mi xlink:href="javascript:window.__pwned=\'math\'">x</mi></math>',
  '[click](javascript:window.__pwned="link") [data](data:text/html,<script>parent.__pwned=1</script>)',
  '<iframe src="javascript:parent.__pwned=\'iframe\'"></iframe><iframe srcdoc="<script>parent.__pwned=1</script>"></iframe>',
  '<a href="#" onclick="window.__pwned=1" style="display:block;width:100px;height:20px">press</a>',
  '$\\href{javascript:window.__pwned="katex"}{x}$ and $\\htmlClass{x" onmouseover="window.__pwned=1}{y}$',
  '[t](http://x "%%KAVROMATH0%%") $"><img src=x onerror=window.__pwned=\'math-out\'>$',
  '```mermaid\ngraph TD; A["<img src=x onerror=window.__pwned=\'mermaid\'>"]-->B\nclick A "javascript:window.__pwned=\'click\'"\n```',
].join('\n\n');

/** Everything in an HTML text that could run script: elements, handlers, script addresses. */
function dangerIn(html) {
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
  const found = [];
  for (const el of doc.body.querySelectorAll('*')) {
    if (/^(script|iframe|object|embed|frame|base|form)$/i.test(el.localName)) found.push(el.localName);
    for (const attr of el.attributes) {
      if (/^on/i.test(attr.name)) found.push(`${el.localName}[${attr.name}]`);
      if (
        /^(href|src|xlink:href|action|formaction|srcdoc)$/i.test(attr.name) &&
        /^\s*(javascript|data|vbscript):/i.test(attr.value) &&
        !(el.localName === 'img' && /^data:image\//.test(attr.value))
      )
        found.push(`${el.localName}[${attr.name}=${attr.value.slice(0, 30)}]`);
    }
  }
  return found;
}

test('hostile notes run no script in the reading view, the HTML export or the rich copy', async () => {
  const { context, page } = await newPage({ clipboard: true });
  await openNoteFromLink(page, hostile);
  await readingView(page);
  await page.waitForSelector('pre.kavro-mermaid svg, .kavro-mermaid-error', { timeout: 20000 });
  // Hover and press everything drawn, as a curious reader would.
  for (const el of await page
    .locator('article.kavro-prose a, article.kavro-prose img, article.kavro-prose svg *')
    .all()) {
    await el.hover({ force: true, timeout: 500 }).catch(() => {});
  }
  await page
    .locator('article.kavro-prose a', { hasText: 'press' })
    .click({ timeout: 2000 })
    .catch(() => {});
  await pageSettled(page);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await page.evaluate(dangerIn, await page.locator('article.kavro-prose').innerHTML()), []);

  const downloadPromise = page.waitForEvent('download');
  await runCommand(page, 'Export as HTML');
  const file = await downloadPromise;
  const exported = await (await file.createReadStream()).toArray().then((c) => Buffer.concat(c).toString('utf8'));
  const body = exported.slice(exported.indexOf('<body>'), exported.lastIndexOf('</body>'));
  assert.equal((exported.match(/<script\b/gi) ?? []).length, 0, 'no script at all');
  assert.deepEqual(await page.evaluate(dangerIn, body), []);

  await runCommand(page, 'Copy as rich text');
  const copied = await page.waitForFunction(async () => {
    const [item] = await navigator.clipboard.read();
    return item?.types.includes('text/html') ? (await item.getType('text/html')).text() : null;
  });
  assert.deepEqual(await page.evaluate(dangerIn, await copied.jsonValue()), []);
  await context.close();
});

/** The exported page of the open note, as the downloaded file's text. */
async function exportedPage(page) {
  const downloadPromise = page.waitForEvent('download');
  await runCommand(page, 'Export as HTML');
  const file = await downloadPromise;
  return (await file.createReadStream()).toArray().then((c) => Buffer.concat(c).toString('utf8'));
}

describe('export and print away from the app', () => {
  const note =
    '# Orbits\n\nKepler: $T^2 \\propto a^3$\n\n```mermaid\ngraph LR; Sun-->Earth\n```\n\nمدار الأرض\n\n- first\n- ثانياً\n\n```js\nconst year = 365;\n```\n';

  test('the exported page draws math and diagrams with no network, in the light palette, each line in its direction', async () => {
    const { context, page } = await newPage();
    await openNoteFromLink(page, note);
    const exported = await exportedPage(page);
    await context.close();

    // Opened where nothing can be fetched, in a dark system theme.
    const offline = await browser.newContext({ offline: true, colorScheme: 'dark' });
    const reader = await offline.newPage();
    const fetched = [];
    reader.on('request', (r) => {
      if (!r.url().startsWith('data:')) fetched.push(r.url());
    });
    await reader.setContent(exported, { waitUntil: 'load' });
    await reader.evaluate(() => document.fonts.ready);
    assert.deepEqual(fetched, []);
    assert.equal(
      await reader.evaluate(() => document.fonts.check('16px KaTeX_Main')),
      true,
      'KaTeX’s font is in the page',
    );
    assert.ok(await reader.locator('.katex-html').count(), 'math typeset');
    assert.match(
      await reader
        .locator('.katex')
        .first()
        .evaluate((e) => getComputedStyle(e).fontFamily),
      /KaTeX_Main/,
      'KaTeX’s stylesheet applies',
    );
    assert.ok(await reader.locator('.kavro-diagram svg').count(), 'the diagram drawn');
    assert.equal(
      await reader.locator('body').evaluate((b) => getComputedStyle(b).backgroundColor),
      'rgb(250, 249, 244)',
    );
    assert.deepEqual(await reader.locator('li').evaluateAll((l) => l.map((e) => e.getAttribute('dir'))), [
      'auto',
      'auto',
    ]);
    assert.equal(await reader.locator('p', { hasText: 'مدار' }).getAttribute('dir'), 'auto');
    await offline.close();
  });

  test('printing a note in the dark theme uses the light palette', async () => {
    const { context, page } = await newPage();
    await openNoteFromLink(page, note);
    for (let i = 0; i < 3 && !(await page.evaluate(() => document.documentElement.classList.contains('dark'))); i++)
      await runCommand(page, 'Cycle theme');
    await readingView(page);
    await page.waitForSelector('.kavro-prose pre:not(.kavro-mermaid)');
    const colours = () =>
      page.evaluate(() => {
        const css = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
        return {
          bg: getComputedStyle(document.documentElement).getPropertyValue('--kavro-bg').trim(),
          code: css('.kavro-prose pre:not(.kavro-mermaid)', 'backgroundColor'),
          text: css('.kavro-prose pre:not(.kavro-mermaid)', 'color'),
        };
      });
    const screen = await colours();
    assert.equal(screen.bg, '#1a1917', 'dark on screen');
    await page.emulateMedia({ media: 'print' });
    const printed = await colours();
    assert.equal(printed.bg, '#faf9f4');
    const luminance = (rgb) => {
      const [r, g, b] = rgb.match(/\d+/g).map(Number);
      return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
    };
    assert.ok(luminance(printed.code) > 0.8, `code blocks print light: ${printed.code}`);
    assert.ok(luminance(printed.text) < 0.4, `with dark text: ${printed.text}`);
    await context.close();
  });
});
