import { test } from 'node:test';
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
