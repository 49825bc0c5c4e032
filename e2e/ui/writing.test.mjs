// The first hour of writing in Chromium: keys that belong to the palette, the empty note's
// help key, the header under a resting pointer.
import { describe, test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { holdAppCode, pageTimersRun, persisted, withApp } from '../lib/browser.mjs';

const editorText = (page) => page.locator('.cm-content').innerText();

describe('keys typed right after Ctrl+K', () => {
  test('go into the palette, none into the note', async () => {
    await withApp({}, async (page) => {
      await page.locator('.cm-content').click();
      await page.keyboard.type('Note text');
      for (const query of ['New note', 'fold']) {
        await page.keyboard.press('Control+k');
        await page.keyboard.type(query);
        const input = page.getByRole('combobox');
        assert.equal(await input.inputValue(), query);
        await page.keyboard.press('Escape');
        await input.waitFor({ state: 'detached' });
      }
      assert.equal(await editorText(page), 'Note text');
    });
  });

  test('pressed while the app is still loading, they wait for the palette it opens', async () => {
    await withApp({ serviceWorkers: 'block' }, async (page) => {
      await page.locator('.cm-content').click();
      await page.keyboard.type('Kept as it was');
      await persisted(page);
      const appCode = await holdAppCode(page);
      await page.reload();
      await page.locator('.kavro-early .cm-content').waitFor();
      await page.keyboard.press('Control+k');
      await page.keyboard.type('New ');
      appCode.release();
      const input = page.getByRole('combobox');
      await input.waitFor();
      await page
        .waitForFunction(() => document.querySelector('[role=combobox]')?.value === 'New ', null, { timeout: 5000 })
        .catch(() => {});
      assert.equal(await input.inputValue(), 'New ');
      assert.equal(await editorText(page), 'Kept as it was');
    });
  });
});

test('"?" in the empty note opens the help its hint promises; in a written note it is a question mark', async () => {
  await withApp({}, async (page) => {
    await page.locator('.kavro-empty-hint').waitFor();
    await page.locator('.cm-content').click();
    await page.keyboard.press('Shift+Slash');
    const help = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await help.waitFor();
    await page.keyboard.press('Escape');
    await help.waitFor({ state: 'detached' });
    assert.equal(await page.locator('.cm-placeholder').count(), 1, 'the note is still empty');
    await page.locator('.cm-content').click();
    await page.keyboard.type('Why?');
    assert.equal(await editorText(page), 'Why?');
    assert.equal(await help.count(), 0);
  });
});

test('the header stays under a resting pointer, and a hidden one comes back under it', async () => {
  await withApp({}, async (page) => {
    const header = page.locator('.kavro-header');
    const opacity = () => header.evaluate((el) => getComputedStyle(el).opacity);
    await page.locator('.cm-content').click();
    await page.keyboard.type('abc');
    await page.waitForFunction(() => document.querySelector('.kavro-header').classList.contains('is-hidden'), null, {
      timeout: 10000,
    });
    // The pointer arrives over the hidden header: it shows at once.
    await page.mouse.move(600, 20);
    await page.waitForFunction(() => getComputedStyle(document.querySelector('.kavro-header')).opacity === '1', null, {
      timeout: 10000,
    });
    // Resting there while the editor keeps the focus, it does not go, not even once the
    // hiding that follows a pointer move (2.5 s) is due.
    await pageTimersRun(page, 2600);
    assert.equal(await opacity(), '1');
    await page.getByRole('button', { name: 'Toggle library' }).click();
    await page.locator('.kavro-lib').waitFor();
  });
});
