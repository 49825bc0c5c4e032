// The reading view and print as a reader meets them in Chromium: directions per item, dollars
// that are not math, diagrams in the dark theme, and what print leaves out.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { withApp } from '../lib/browser.mjs';

/** Opens one note as picked from disk and waits for it in the editor. */
async function openNote(page, name, text) {
  await page
    .locator('input[type=file][accept^=".md"]')
    .setInputFiles([{ name, mimeType: 'text/markdown', buffer: Buffer.from(text) }]);
  await page.waitForFunction(
    (first) => document.querySelector('.cm-content')?.textContent.includes(first),
    text
      .split('\n')[0]
      .replace(/^[-#>|` ]+/, '')
      .slice(0, 8),
  );
}

async function read(page) {
  await page.keyboard.press('Control+e');
  // The page is typeset a moment after the view switches.
  await page.locator('article.kavro-prose > *').first().waitFor();
}

test('each list item, table cell and quote paragraph takes its own direction; dollars in code and prices stay text', async () => {
  await withApp({}, async (page) => {
    const md = [
      '- مرحبا بكم',
      '- hello there',
      '',
      '| a | b |',
      '|---|---|',
      '| سلام | world |',
      '',
      '> مرحبا',
      '>',
      '> hello',
      '',
      'Run `echo "$HOME and $PATH"` and pay $5 and $10.',
      '',
      '```sh',
      'echo "$HOME and $PATH"',
      '```',
      '',
      'Math: $x^2$',
    ].join('\n');
    await openNote(page, 'Mixed.md', md);
    await read(page);
    const direction = (selector, text) =>
      page.evaluate(
        ([s, t]) => {
          const el = [...document.querySelectorAll(`article ${s}`)].find((e) => e.textContent.trim() === t);
          return el
            ? getComputedStyle(el).direction
            : `missing among ${[...document.querySelectorAll(`article ${s}`)].map((e) => JSON.stringify(e.textContent)).join(', ')}`;
        },
        [selector, text],
      );
    assert.deepEqual(
      [
        await direction('li', 'مرحبا بكم'),
        await direction('li', 'hello there'),
        await direction('td', 'سلام'),
        await direction('td', 'world'),
        await direction('blockquote p', 'hello'),
      ],
      ['rtl', 'ltr', 'rtl', 'ltr', 'ltr'],
    );
    const article = page.locator('article.kavro-prose');
    assert.equal(await article.locator('.katex').count(), 1, 'only the real formula');
    assert.match(await article.locator('p code').innerText(), /\$HOME and \$PATH/);
    assert.match(await article.innerText(), /pay \$5 and \$10\./);
  });
});

test('diagrams: dark arrows stand out in the dark theme, print gets the light drawing, a broken one says which line', async () => {
  await withApp({ colorScheme: 'dark' }, async (page) => {
    await openNote(
      page,
      'Flow.md',
      [
        '# Flow',
        '',
        '```mermaid',
        'graph TD',
        '  A --> B',
        '```',
        '',
        '```mermaid',
        'graph TD',
        '  A --> B',
        '  B -- C',
        '```',
      ].join('\n'),
    );
    await read(page);
    await page.locator('.kavro-mermaid-dark svg').waitFor({ timeout: 20000 });
    const visible = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.kavro-mermaid-light, .kavro-mermaid-dark')]
          .filter((el) => getComputedStyle(el).display !== 'none')
          .map((el) => el.className),
      );
    assert.deepEqual(await visible(), ['kavro-mermaid-dark']);
    // The arrow's line against the page behind it.
    const contrast = await page.evaluate(() => {
      const rgb = (c) =>
        c
          .match(/[\d.]+/g)
          .slice(0, 3)
          .map(Number);
      const lum = ([r, g, b]) =>
        [r, g, b]
          .map((v) => {
            v /= 255;
            return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
          })
          .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
      const path = document.querySelector(
        '.kavro-mermaid-dark svg .flowchart-link, .kavro-mermaid-dark svg .edgePath path',
      );
      const [a, b] = [
        lum(rgb(getComputedStyle(path).stroke)),
        lum(rgb(getComputedStyle(document.querySelector('article')).backgroundColor)),
      ];
      return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    });
    assert.ok(contrast >= 3, `arrow contrast ${contrast.toFixed(2)}:1`);
    await page.emulateMedia({ media: 'print' });
    assert.deepEqual(await visible(), ['kavro-mermaid-light']);
    await page.emulateMedia({ media: 'screen' });
    const error = page.locator('.kavro-mermaid-error');
    await error.waitFor();
    assert.equal(await error.locator('p').innerText(), 'This diagram has an error on line 3: “B -- C”');
    assert.equal(await error.locator('pre').innerText(), 'graph TD\n  A --> B\n  B -- C');
  });
});

test('print leaves out the AI selection bar', async () => {
  await withApp({}, async (page) => {
    await page.locator('.cm-content').click();
    await page.keyboard.type('Some words to select');
    await page.keyboard.press('Shift+Home');
    const bar = page.locator('.kavro-ai-pop');
    await bar.waitFor();
    await page.emulateMedia({ media: 'print' });
    assert.equal(await bar.evaluate((el) => getComputedStyle(el).display), 'none');
  });
});

test('offline, the reading view’s first use finds its parts in the offline shell: text, math and diagrams', async () => {
  await withApp({}, async (page, app) => {
    await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
    await page.reload();
    await page.waitForFunction(() => !!navigator.serviceWorker.controller);
    await app.context.setOffline(true);
    await page.reload();
    await page.locator('.cm-content').waitFor();
    await openNote(
      page,
      'Offline.md',
      ['# Offline', '', 'Energy $E=mc^2$', '', '```mermaid', 'graph TD', '  A --> B', '```'].join('\n'),
    );
    await read(page);
    assert.match(await page.locator('article h1').innerText(), /Offline/);
    await page.locator('article .katex').waitFor();
    await page.locator('article .kavro-mermaid svg').first().waitFor({ timeout: 20000 });
    await app.context.setOffline(false);
  });
});

test('a reading view whose renderer cannot load says so, and shows the note once it can', async () => {
  await withApp({ serviceWorkers: 'block' }, async (page) => {
    const renderer = /\/assets\/(marked|purify)[^/]*\.js$/;
    await page.route(renderer, (route) => route.abort('internetdisconnected'));
    await openNote(page, 'Later.md', '# Later\n\nStill here.');
    await page.keyboard.press('Control+e');
    const alert = page.getByRole('alert');
    await alert.waitFor();
    assert.match(await alert.innerText(), /could not load/);
    await page.unroute(renderer);
    await alert.getByRole('button', { name: 'Try again' }).click();
    await page.locator('article h1').waitFor({ timeout: 10000 });
    assert.equal(await page.locator('article h1').innerText(), 'Later');
    assert.equal(await alert.count(), 0);
  });
});

test('a diagram whose renderer cannot load says so, and is drawn once it can', async () => {
  await withApp({ serviceWorkers: 'block' }, async (page) => {
    const mermaid = /\/assets\/mermaid\.core-[^/]*\.js$/;
    await page.route(mermaid, (route) => route.abort('internetdisconnected'));
    await openNote(page, 'Map.md', ['# Map', '', '```mermaid', 'graph TD', '  A --> B', '```'].join('\n'));
    await read(page);
    const waiting = page.locator('.kavro-mermaid .kavro-mermaid-error');
    await waiting.waitFor();
    assert.match(await waiting.innerText(), /drawn once the diagram renderer can load/);
    await page.unroute(mermaid);
    await page.locator('.kavro-mermaid svg').first().waitFor({ timeout: 15000 });
    assert.equal(await waiting.count(), 0);
  });
});
