// The reading view, share links and exports as a user meets them in Chromium,
// including notes written to attack the page.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { answerInPage, launchBrowser, newAppPage, openSharedNote, runCommand, serveUi, shareFragment } from '../lib/browser.mjs';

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
  for (const end = Date.now() + timeout; !dialogs.some((d) => d.type === 'alert'); ) {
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
    await page.waitForTimeout(800); // the persist pass
    await page.reload();
    await page.waitForSelector('.cm-content');
    await page.waitForTimeout(300);
    const copies = await page.evaluate(() => new Promise((resolve, reject) => {
      const open = indexedDB.open('kavro');
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const all = open.result.transaction('files').objectStore('files').getAll();
        all.onsuccess = () => resolve(all.result.filter((n) => n.content.includes('Bring the map')).length);
      };
    }));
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
    assert.deepEqual(maker.dialogs.map((d) => d.message), ['Share link copied to clipboard.'], 'no browser prompt shows the passphrase');
    await maker.context.close();

    const wrong = await newPage();
    await wrong.page.goto(link);
    assert.equal(await answerInPage(wrong.page, 'nope'), 'This shared note is encrypted. Passphrase:');
    await untilAlert(wrong, 60000);
    assert.deepEqual(wrong.dialogs.map((d) => d.message), ['Could not open the shared note (wrong passphrase?).']);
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
    const note = 'مرحبا بالعالم\n\nHello world\n\n```mermaid\ngraph TD; A-->B\n```\n\n```mermaid\nthis is not a diagram\n```\n';
    await openNoteFromLink(page, note);
    await readingView(page);
    const article = page.locator('article.kavro-prose');
    assert.equal(await article.getAttribute('dir'), 'rtl');
    assert.deepEqual(await article.evaluate((el) => [...el.children].slice(0, 2).map((c) => [c.getAttribute('dir'), getComputedStyle(c).direction])), [
      ['auto', 'rtl'],
      ['auto', 'ltr'],
    ]);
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
      if (/^(href|src|xlink:href|action|formaction|srcdoc)$/i.test(attr.name) && /^\s*(javascript|data|vbscript):/i.test(attr.value) && !(el.localName === 'img' && /^data:image\//.test(attr.value)))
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
  for (const el of await page.locator('article.kavro-prose a, article.kavro-prose img, article.kavro-prose svg *').all()) {
    await el.hover({ force: true, timeout: 500 }).catch(() => {});
  }
  await page.locator('article.kavro-prose a', { hasText: 'press' }).click({ timeout: 2000 }).catch(() => {});
  await page.waitForTimeout(500);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await page.evaluate(dangerIn, await page.locator('article.kavro-prose').innerHTML()), []);

  const downloadPromise = page.waitForEvent('download');
  await runCommand(page, 'Export as HTML');
  const file = await downloadPromise;
  const exported = await (await file.createReadStream()).toArray().then((c) => Buffer.concat(c).toString('utf8'));
  const body = exported.slice(exported.indexOf('<body>'), exported.lastIndexOf('<script type="module">'));
  assert.equal((exported.match(/<script\b/gi) ?? []).length, 1, 'only the Mermaid module script');
  assert.deepEqual(await page.evaluate(dangerIn, body), []);

  await runCommand(page, 'Copy as rich text');
  const copied = await page.waitForFunction(async () => {
    const [item] = await navigator.clipboard.read();
    return item?.types.includes('text/html') ? (await item.getType('text/html')).text() : null;
  });
  assert.deepEqual(await page.evaluate(dangerIn, await copied.jsonValue()), []);
  await context.close();
});
