import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { openApp } from '../lib/browser.mjs';

test('the app page loads with its title and mounts the app in Chromium', async () => {
  const app = await openApp();
  try {
    await app.page.goto(app.server.url);
    assert.equal(await app.page.title(), 'Kavro — Minimalist Markdown Editor');
    await app.page.waitForSelector('#root > *');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('the page preloads the interface and reading fonts, and a note with a heading uses each of them', async () => {
  const app = await openApp();
  try {
    // A returning user: no welcome over the editor.
    await app.page.addInitScript(() => localStorage.setItem('kavro.onboarded', '1'));
    await app.page.goto(app.server.url);
    await app.page.waitForSelector('.kavro-root .cm-content');
    await app.page.locator('.cm-content').click();
    await app.page.keyboard.type('# Morning pages\n\nThe quiet river keeps its own time.');
    const preloaded = await app.page.evaluate(() =>
      [...document.querySelectorAll('link[rel=preload][as=font]')].map((l) => l.href),
    );
    assert.ok(preloaded.length >= 2, `preloaded: ${preloaded}`);
    for (const family of ['inter', 'newsreader'])
      assert.ok(
        preloaded.some((u) => u.includes(`/${family}-latin-`)),
        family,
      );
    // Each preloaded file is served and is a face the page has loaded by now (none preloaded in vain).
    await app.page.evaluate(() => document.fonts.ready);
    const loaded = await app.page.evaluate(() =>
      [...document.fonts]
        .filter((f) => f.status === 'loaded')
        .map((f) => `${f.family.replaceAll('"', '')} ${f.weight}`),
    );
    for (const url of preloaded) {
      assert.equal((await app.page.request.get(url)).status(), 200, url);
      const [, family, weight] = /\/(\w+)-latin-(\d+)-normal-/.exec(url);
      assert.ok(
        loaded.some((f) => f.toLowerCase() === `${family} ${weight}`),
        `${family} ${weight} is not used; loaded: ${loaded}`,
      );
    }
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});
