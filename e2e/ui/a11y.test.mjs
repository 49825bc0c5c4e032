// axe-core over the main screens in both themes: no serious or critical violation allowed.
import { describe, test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { withApp } from '../lib/browser.mjs';
import { violations } from '../lib/axe.mjs';

for (const colorScheme of ['light', 'dark']) {
  describe(`the ${colorScheme} theme`, () => {
    test('the first start’s welcome', async () => {
      await withApp({ fresh: true, colorScheme }, async (page) => {
        await page.getByRole('dialog', { name: 'Kavro setup' }).waitFor();
        assert.deepEqual(await violations(page), []);
      });
    });

    test('an empty note, a written note, the palette and the settings', async () => {
      await withApp({ colorScheme }, async (page) => {
        await page.locator('.kavro-empty-hint').waitFor();
        assert.deepEqual(await violations(page), [], 'the empty note');
        await page.locator('.cm-content').click();
        await page.keyboard.type('# Field notes\n\nThe heron waits by the *reeds*.');
        assert.deepEqual(await violations(page), [], 'a written note');
        await page.keyboard.press('Control+k');
        await page.getByRole('combobox').waitFor();
        assert.deepEqual(await violations(page), [], 'the palette');
        await page.keyboard.press('Escape');
        await page.mouse.move(400, 20);
        await page.getByRole('button', { name: 'Menu' }).click();
        await page.getByRole('menuitem', { name: /Settings/ }).click();
        await page.getByRole('dialog', { name: 'Kavro setup' }).waitFor();
        assert.deepEqual(await violations(page), [], 'the settings');
      });
    });
  });
}
