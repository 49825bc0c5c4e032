// axe-core over the main screens in both themes: no serious or critical violation allowed.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { withApp } from '../lib/browser.mjs';

const axeSource = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

/** The serious and critical violations on the page as it is, one line each. */
async function violations(page) {
  // Colours are judged as they settle, not halfway through a fade.
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity));
  // Evaluated through the driver, which the page's script policy does not govern.
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  const found = await page.evaluate(async () => {
    const { violations } = await window.axe.run(document, { resultTypes: ['violations'] });
    return violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => `${n.target.join(' ')} — ${n.failureSummary.split('\n').slice(1).join(' ').trim()}`).join('; ')}`);
  });
  return found;
}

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
