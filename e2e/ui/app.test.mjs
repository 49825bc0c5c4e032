// The application as a user drives it in Chromium, in browser mode (no host).
import { describe, test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { afterFrames, holdAppCode, openApp, pageTimersRun, persisted, withApp } from '../lib/browser.mjs';

/** Opens notes through the "Open…" file input, as picked from disk. */
async function openFiles(page, files) {
  await page
    .locator('input[type=file][accept^=".md"]')
    .setInputFiles(files.map(([name, text]) => ({ name, mimeType: 'text/markdown', buffer: Buffer.from(text) })));
  // The files are read asynchronously; their notes open as tabs once read.
  const last = files[files.length - 1][0].replace(/\.[^.]+$/, '');
  await page
    .waitForFunction(
      (name) => [...document.querySelectorAll('[role=tab] .kavro-tab-name')].some((t) => t.textContent === name),
      last,
      { timeout: 5000 },
    )
    .catch(() => {});
}

/** Drags like a hand does: the drop target is found after the drag has started and the list has settled. */
async function drag(page, source, target) {
  await source.hover();
  await page.mouse.down();
  const box = await source.boundingBox();
  await page.mouse.move(box.x + box.width / 2 + 8, box.y + box.height / 2 + 4, { steps: 2 });
  await target.hover();
  await target.hover({ position: { x: 12, y: 8 } });
  await page.mouse.up();
}

const tabNames = (page) => page.locator('[role=tab] .kavro-tab-name').allTextContents();
const rows = (page) => page.locator('.kavro-palette-row > span:first-child').allTextContents();

/** The palette's rows once `ready` holds for them (they follow the typing a moment later), or the last ones after 5 s. */
async function rowsWhen(page, ready) {
  for (const end = Date.now() + 5000; ; await page.waitForTimeout(30)) {
    const list = await rows(page);
    if (ready(list) || Date.now() > end) return list;
  }
}
const same = (expected) => (list) => JSON.stringify(list) === JSON.stringify(expected);

async function palette(page, query) {
  await page.keyboard.press('Control+k');
  const input = page.getByRole('combobox');
  // Enter runs what the typed text matches even before the list has followed it.
  await input.fill(query);
  return input;
}

async function waitFor(check, timeout = 5000) {
  for (const end = Date.now() + timeout; !check();) {
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((ok) => setTimeout(ok, 20));
  }
}

async function typeInEditor(page, text) {
  await page.locator('.cm-content').click();
  await page.keyboard.type(text);
}

describe('onboarding and the daily nudge', () => {
  test('first start welcomes without a nudge; the next day nudges once; "Don\'t remind me" sticks', async () => {
    await withApp({ fresh: true }, async (page) => {
      const dialog = page.getByRole('dialog', { name: 'Kavro setup' });
      await dialog.waitFor();
      assert.equal(await dialog.getByRole('heading').first().textContent(), 'Welcome to Kavro');
      assert.equal(await page.locator('.kavro-nudge').count(), 0);
      await dialog.getByRole('button', { name: 'Start writing' }).click();
      assert.equal(await page.evaluate(() => localStorage.getItem('kavro.onboarded')), '1');

      await page.reload();
      await page.waitForSelector('.kavro-root .kavro-header');
      assert.equal(await page.locator('.kavro-nudge').count(), 0, 'same day: no nudge');
      assert.equal(await page.getByRole('dialog', { name: 'Kavro setup' }).count(), 0);

      await page.evaluate(() => localStorage.setItem('kavro.lastSeen', '2000-01-01'));
      await page.reload();
      const nudge = page.locator('.kavro-nudge');
      await nudge.waitFor();
      assert.match(await nudge.textContent(), /New day\. Start today's note\?/);
      await nudge.getByRole('button', { name: "Don't remind me" }).click();
      assert.equal(await nudge.count(), 0);

      await page.evaluate(() => localStorage.setItem('kavro.lastSeen', '2000-01-01'));
      await page.reload();
      await page.waitForSelector('.kavro-root .kavro-header');
      // The nudge is decided once the store is ready.
      await persisted(page);
      await afterFrames(page);
      assert.equal(await page.locator('.kavro-nudge').count(), 0, 'reminders switched off');
    });
  });

  test('Settings in a plain browser shows the two desktop-only hints and no host buttons', async () => {
    await withApp({}, async (page) => {
      await page.getByRole('button', { name: 'Menu' }).click();
      await page.getByRole('menuitem', { name: 'Settings…' }).click();
      const dialog = page.getByRole('dialog', { name: 'Kavro setup' });
      await dialog
        .getByText('Choosing a local folder and syncing to GitHub is available in the Kavro desktop app.')
        .waitFor();
      await dialog
        .getByText(
          'In the desktop app, one click connects Claude Desktop, Cursor, Windsurf, Gemini CLI, LM Studio, VS Code, or Claude Code to your notes.',
        )
        .waitFor();
      assert.equal(await dialog.getByRole('button', { name: /Change|Connect/ }).count(), 0);
      await dialog.getByRole('radio', { name: 'Dark' }).click();
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);
      await dialog.getByRole('button', { name: 'Done' }).click();
      assert.equal(await dialog.count(), 0);
    });
  });
});

describe('writing', () => {
  test('after a reload the note shows in an editor before the app has loaded; the app takes that editor over with what was typed', async () => {
    // Without the offline shell, whose cache would answer before the held request.
    await withApp({ serviceWorkers: 'block' }, async (page) => {
      await typeInEditor(page, '# Morning pages\n\nThe quiet river');
      await persisted(page);
      // The app's code is held back, so the editor shown before it can be seen and typed into.
      const appCode = await holdAppCode(page);
      await page.reload();
      const early = page.locator('.kavro-early .cm-content');
      await early.waitFor();
      assert.match(await early.innerText(), /Morning pages[\s\S]*The quiet river/);
      assert.equal(await page.locator('#root > *').count(), 0, 'the app is not there yet');
      await page.evaluate(() => (document.querySelector('.kavro-early .cm-editor').dataset.probe = 'early'));
      await page.keyboard.type('Dawn\n');
      // A shortcut pressed meanwhile waits for the app.
      await page.keyboard.press('Control+\\');
      appCode.release();
      await page.waitForSelector('.kavro-root .cm-content');
      assert.equal(await page.locator('.kavro-early').count(), 0);
      assert.equal(
        await page.locator('.kavro-root .cm-editor').getAttribute('data-probe'),
        'early',
        'the same editor, not a new one',
      );
      assert.match(await page.locator('.cm-content').innerText(), /^Dawn\n(# )?Morning pages/);
      await page.locator('.kavro-lib').waitFor();
      await appCode.stop();
      await persisted(page);
      await page.reload();
      await page.waitForSelector('.kavro-root .cm-content');
      assert.match(await page.locator('.cm-content').innerText(), /^Dawn\n(# )?Morning pages/);
    });
  });

  test('typing into a note survives a reload, and the note is named from its text', async () => {
    await withApp({}, async (page) => {
      await typeInEditor(page, '# Groceries\n\nmilk and eggs');
      await persisted(page);
      await page.reload();
      await page.waitForSelector('.cm-content');
      assert.match(await page.locator('.cm-content').innerText(), /Groceries[\s\S]*milk and eggs/);
      // Pressed this early, the shortcut may wait for the app to finish loading.
      await page.keyboard.press('Control+\\');
      await page.locator('.kavro-lib .kavro-lib-name').first().waitFor();
      assert.deepEqual(await page.locator('.kavro-lib .kavro-lib-name').allTextContents(), ['Groceries']);
    });
  });

  test('"?" types into the editor but opens the shortcuts from the page; Escape closes them', async () => {
    await withApp({}, async (page) => {
      await typeInEditor(page, 'why?');
      assert.equal(await page.getByRole('dialog', { name: 'Keyboard shortcuts' }).count(), 0);
      assert.match(await page.locator('.cm-content').innerText(), /why\?/);
      await page.locator('.kavro-header').click({ position: { x: 300, y: 20 } });
      await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
      await page.keyboard.press('Shift+Slash');
      const help = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
      await help.waitFor();
      // The key caps are Linux's, and only keys that work in a browser are listed.
      const keys = await help.locator('dt').allTextContents();
      assert.deepEqual(keys.slice(0, 3), ['Ctrl+K', 'Ctrl+S', 'Ctrl+E']);
      assert.ok(keys.includes('Ctrl+,') && keys.includes('Ctrl+\\') && keys.includes('?'), keys.join(' '));
      assert.ok(!keys.includes('Ctrl+N') && !keys.includes('Ctrl+W') && !keys.includes('Ctrl+J'), keys.join(' '));
      await page.keyboard.press('Escape');
      assert.equal(await help.count(), 0);
    });
  });

  test('the header menu shows the goal line grouped by locale', async () => {
    await withApp({}, async (page) => {
      const words = Array.from({ length: 1234 }, (_, i) => `w${i}`).join(' ');
      await openFiles(page, [['Long.md', words]]);
      page.once('dialog', (d) => d.accept('500 words'));
      await palette(page, 'Set word goal');
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Menu' }).click();
      assert.equal(await page.locator('.kavro-menu-info').textContent(), '1,234 words · 6 min read · 100% of 500');
    });
  });

  test('Ctrl+Shift+K and Ctrl+Alt+\\ stay the editor’s, Ctrl+, opens the settings, and the hints show Ctrl', async () => {
    await withApp({}, async (page) => {
      await palette(page, 'New file');
      await page.keyboard.press('Enter');
      assert.equal(await page.locator('.kavro-empty-hint kbd').first().textContent(), 'Ctrl+K');
      await typeInEditor(page, 'keep this line\ndrop this line');
      await page.keyboard.press('Control+Shift+K');
      await page.keyboard.press('Control+Alt+\\');
      await page
        .waitForFunction(() => document.querySelector('.cm-content')?.innerText === 'keep this line')
        .catch(() => {});
      await afterFrames(page);
      assert.equal(await page.locator('.cm-content').innerText(), 'keep this line');
      assert.equal(await page.getByRole('combobox').count(), 0, 'no palette');
      assert.equal(await page.locator('.kavro-lib-overlay').count(), 0, 'no library');
      assert.equal(
        await page.getByRole('button', { name: 'Toggle library' }).getAttribute('title'),
        'Library (Ctrl+\\)',
      );

      await page.keyboard.press('Control+,');
      await page.getByRole('dialog', { name: 'Kavro setup' }).waitFor();
      await page.getByRole('button', { name: 'Done' }).click();
      await page.getByRole('button', { name: 'Menu' }).click();
      assert.equal(await page.locator('.kavro-menu-hint').textContent(), 'Ctrl+S save · Ctrl+K commands');
      assert.equal(
        await page.getByRole('menuitem', { name: 'Settings…', exact: true }).locator('kbd').textContent(),
        'Ctrl+,',
      );
    });
  });

  test('Ctrl+S with no note downloads nothing and still stops the browser save', async () => {
    await withApp({}, async (page) => {
      await palette(page, 'Close tab');
      await page.keyboard.press('Enter');
      await page.waitForSelector('.kavro-header-home');
      const downloads = [];
      page.on('download', (d) => downloads.push(d.suggestedFilename()));
      const prevented = await page.evaluate(() => {
        const e = new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true });
        window.dispatchEvent(e);
        return e.defaultPrevented;
      });
      assert.equal(prevented, true);
      // Downloads arrive in order: once a note's own has come, one from the press above would have too.
      await palette(page, 'New file');
      await page.keyboard.press('Enter');
      await typeInEditor(page, 'Later note');
      await Promise.all([page.waitForEvent('download'), page.keyboard.press('Control+s')]);
      assert.deepEqual(downloads, ['Later-note.md']);
    });
  });

  test('Ctrl+S downloads the active note as its slug with .md', async () => {
    await withApp({}, async (page) => {
      await openFiles(page, [['My plan: v2.MARKDOWN', 'body text']]);
      const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Control+s')]);
      assert.equal(download.suggestedFilename(), 'My-plan-v2.md');
    });
  });

  test('restoring a version renames an auto-named note to the restored title', async () => {
    await withApp({}, async (page) => {
      await typeInEditor(page, 'First title');
      // The first persisted change is kept as a version; wait until the database holds it.
      const snapshots = () =>
        page.evaluate(
          () =>
            new Promise((ok) => {
              const open = indexedDB.open('kavro');
              open.onsuccess = () => {
                const count = open.result.transaction('snapshots').objectStore('snapshots').count();
                count.onsuccess = () => {
                  open.result.close();
                  ok(count.result);
                };
                count.onerror = () => ok(0);
              };
              open.onerror = () => ok(0);
            }),
        );
      await persisted(page);
      assert.equal(await snapshots(), 1, 'a version of the first text was kept');
      await page.keyboard.press('Control+a');
      await page.keyboard.type('Second title');
      await page.waitForFunction(() => document.querySelector('.cm-content')?.textContent === 'Second title');
      await palette(page, 'Version history');
      await page.keyboard.press('Enter');
      const dialog = page.getByRole('dialog', { name: 'Version history' });
      const snap = dialog.locator('.kavro-snap').first();
      await snap.waitFor();
      assert.match(await snap.locator('.kavro-snap-when').textContent(), /^just now · 11 chars$/);
      await snap.click();
      assert.equal(await dialog.count(), 0);
      await page.waitForFunction(() => document.querySelector('.cm-content')?.textContent === 'First title');
      await page.keyboard.press('Control+\\');
      assert.deepEqual(await page.locator('.kavro-lib .kavro-lib-name').allTextContents(), ['First title']);
    });
  });
});

describe('tabs', () => {
  test('two tabs show the tab bar; closing one brings back the spacer; a pinned tab has no close button', async () => {
    await withApp({}, async (page) => {
      assert.equal(await page.locator('[role=tab]').count(), 0);
      assert.equal(await page.locator('.kavro-header .kavro-spacer').count(), 1);
      await openFiles(page, [['A.md', 'a']]);
      assert.deepEqual(await tabNames(page), ['Untitled', 'A']);
      const a = page.locator('[role=tab]', { hasText: 'A' });
      assert.equal(await a.getAttribute('aria-selected'), 'true');
      await a.getByRole('button', { name: 'Pin' }).click();
      assert.equal(await a.getByRole('button', { name: 'Close tab' }).count(), 0);
      await page.locator('[role=tab]', { hasText: 'Untitled' }).getByRole('button', { name: 'Close tab' }).click();
      assert.equal(await page.locator('[role=tab]').count(), 0);
      assert.equal(await page.locator('.kavro-header .kavro-spacer').count(), 1);
    });
  });

  test('dragging a tab: A onto C gives B C A D, then D onto C gives B D C A', async () => {
    await withApp({}, async (page) => {
      await palette(page, 'Close tab');
      await page.keyboard.press('Enter');
      await openFiles(page, [
        ['A.md', 'a'],
        ['B.md', 'b'],
        ['C.md', 'c'],
        ['D.md', 'd'],
      ]);
      const tab = (n) => page.locator('[role=tab]', { hasText: new RegExp(`^${n}$`) });
      await tab('A').dragTo(tab('C'));
      assert.deepEqual(await tabNames(page), ['B', 'C', 'A', 'D']);
      await tab('D').dragTo(tab('C'));
      assert.deepEqual(await tabNames(page), ['B', 'D', 'C', 'A']);
    });
  });

  test('renaming a tab in place; spaces only give "Untitled" back', async () => {
    await withApp({}, async (page) => {
      await openFiles(page, [['Plan.md', '# Real title']]);
      await page.locator('[role=tab] .kavro-tab-name', { hasText: 'Plan' }).dblclick();
      const input = page.getByRole('textbox', { name: 'Rename note' });
      await input.fill('Roadmap');
      await input.press('Enter');
      assert.deepEqual(await tabNames(page), ['Untitled', 'Roadmap']);
      await page.locator('[role=tab] .kavro-tab-name', { hasText: 'Roadmap' }).dblclick();
      await input.fill('   ');
      await input.press('Enter');
      assert.deepEqual(await tabNames(page), ['Untitled', 'Untitled']);
      await typeInEditor(page, '!');
      assert.equal((await tabNames(page))[1], 'Real title!');
    });
  });

  test('a strip of 300 tabs renders a window of them; scrolling, the arrow keys and activating reach every tab', async () => {
    await withApp({}, async (page) => {
      const names = Array.from({ length: 300 }, (_, i) => `Tab ${String(i).padStart(3, '0')}`);
      await openFiles(
        page,
        names.map((n) => [`${n}.md`, n]),
      );
      await page.waitForFunction(
        () => document.querySelector('[role=tab]')?.getAttribute('aria-setsize') === '301',
        null,
        { timeout: 20000 },
      );
      const rendered = () => page.locator('[role=tab]').count();
      // The first opened note is active and in view; far fewer than 301 tabs are in the DOM.
      assert.equal(await page.locator('[role=tab][aria-selected=true] .kavro-tab-name').textContent(), 'Tab 000');
      assert.ok((await rendered()) < 80, `rendered ${await rendered()}`);
      assert.equal(await page.locator('[role=tab][aria-selected=true]').getAttribute('aria-setsize'), '301');

      // Scrolling to the end brings the last tab in.
      await page.locator('.kavro-tablist').evaluate((list) => {
        list.scrollLeft = list.scrollWidth;
      });
      await page.waitForFunction(() =>
        [...document.querySelectorAll('[role=tab] .kavro-tab-name')].some((t) => t.textContent === 'Tab 299'),
      );
      assert.ok((await rendered()) < 80);

      // From the first tab, ArrowLeft wraps to the last one and focuses it, wherever the strip was.
      await page.locator('.kavro-tablist').evaluate((list) => {
        list.scrollLeft = 0;
      });
      await page.locator('[role=tab]', { hasText: /^Untitled$/ }).focus();
      await page.keyboard.press('ArrowLeft');
      await page.waitForFunction(() => document.activeElement?.textContent === 'Tab 299');
      await page.keyboard.press('ArrowLeft');
      await page.waitForFunction(() => document.activeElement?.textContent === 'Tab 298');
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-posinset')), '300');

      // A note made active from elsewhere scrolls its tab into the window.
      await page.locator('.kavro-tablist').evaluate((list) => {
        list.scrollLeft = 0;
      });
      await palette(page, 'Tab 150');
      await page.keyboard.press('Enter');
      await page.waitForFunction(
        () => document.querySelector('[role=tab][aria-selected=true] .kavro-tab-name')?.textContent === 'Tab 150',
      );
      const box = await page.locator('[role=tab][aria-selected=true]').boundingBox();
      const strip = await page.locator('.kavro-tablist').boundingBox();
      assert.ok(box.x >= strip.x - 1 && box.x + box.width <= strip.x + strip.width + 1, 'the active tab is visible');
    });
  });
});

describe('library', () => {
  const seed = [
    ['Shopping.md', 'eggs and Milk'],
    ['Milkshake recipe.md', 'blend'],
    ['Taxes.md', 'numbers'],
    ['Ideas.md', 'none'],
  ];

  test('filter by name or text in any case; pinning moves a note to the top', async () => {
    await withApp({}, async (page) => {
      await openFiles(page, seed);
      await page.keyboard.press('Control+\\');
      const lib = page.locator('.kavro-lib');
      const names = () => lib.locator('.kavro-lib-body > .kavro-lib-group .kavro-lib-name').allTextContents();
      await lib.getByPlaceholder('Search notes…').fill('milk');
      // The filter runs between frames; the list shows its result once it is done.
      await page.waitForFunction(
        () => document.querySelectorAll('.kavro-lib-body > .kavro-lib-group .kavro-lib-name').length === 2,
      );
      assert.deepEqual((await names()).sort(), ['Milkshake recipe', 'Shopping']);
      await lib.getByPlaceholder('Search notes…').fill('');
      const before = await names();
      const last = before[before.length - 1];
      await lib.locator('.kavro-lib-row', { hasText: last }).hover();
      await lib.locator('.kavro-lib-row', { hasText: last }).getByRole('button', { name: 'Pin' }).click();
      assert.equal((await names())[0], last);
    });
  });

  test('folders: Escape creates nothing, collapse hides only own notes, refused and accepted drags', async () => {
    await withApp({}, async (page) => {
      await openFiles(page, [
        ['W.md', 'w'],
        ['W24.md', 'w24'],
        ['H.md', 'h'],
      ]);
      await page.keyboard.press('Control+\\');
      const lib = page.locator('.kavro-lib');
      const makeFolder = async (name) => {
        await lib.getByRole('button', { name: 'New folder' }).click();
        const input = lib.getByPlaceholder('Folder name…');
        await input.fill(name);
        await input.press(name ? 'Enter' : 'Escape');
      };
      await lib.getByRole('button', { name: 'New folder' }).click();
      await lib.getByPlaceholder('Folder name…').fill('Nope');
      await lib.getByPlaceholder('Folder name…').press('Escape');
      assert.equal(await lib.locator('.kavro-lib-folder[data-folder]').count(), 0);
      await makeFolder('Work/2024');
      await makeFolder('Home');
      const heads = () =>
        lib.locator('.kavro-lib-folder[data-folder]').evaluateAll((els) => els.map((e) => e.dataset.folder));
      assert.deepEqual(await heads(), ['Home', 'Work', 'Work/2024']);

      const row = (name) => lib.locator('.kavro-lib-row[data-note-id]', { hasText: new RegExp(`^${name}$`) });
      const head = (path) => lib.locator(`.kavro-lib-folder[data-folder="${path}"]`);
      await drag(page, row('W'), head('Work'));
      await drag(page, row('W24'), head('Work/2024'));
      await drag(page, row('H'), head('Home'));
      await head('Work').getByRole('button', { expanded: true }).click();
      assert.equal(await row('W').count(), 0, 'Work collapsed');
      assert.equal(await row('W24').count(), 1, 'subfolder notes stay');

      await drag(page, head('Work'), head('Work/2024'));
      assert.deepEqual(await heads(), ['Home', 'Work', 'Work/2024'], 'a folder never drops into itself');
      await drag(page, head('Work/2024'), head('Home'));
      assert.deepEqual(await heads(), ['Home', 'Home/2024', 'Work']);
      await drag(page, head('Home/2024'), lib.getByText('Move to root'));
      assert.deepEqual(await heads(), ['2024', 'Home', 'Work']);
      assert.equal(await row('W24').count(), 1);
    });
  });
});

describe('palette', () => {
  test('recent commands lead the empty query; note jumps are not remembered', async () => {
    await withApp({}, async (page) => {
      await openFiles(page, [['Other.md', 'x']]);
      await palette(page, 'Bold');
      await page.keyboard.press('Enter');
      await palette(page, 'Version history');
      await page.keyboard.press('Enter');
      await page.keyboard.press('Escape');
      await palette(page, '→ Untitled');
      await page.keyboard.press('Enter');
      await palette(page, '');
      const list = await rowsWhen(page, (l) => l[0] === 'Version history');
      assert.deepEqual(list.slice(0, 4), ['Version history', 'Bold', 'Settings…', 'Italic']);
      await page.keyboard.press('Escape');
    });
  });

  test('"ai" lists the ai group and other matches in command order, then full-text hits', async () => {
    await withApp({}, async (page) => {
      await openFiles(page, [['Trip.md', 'We said goodbye in Mumbai.']]);
      await palette(page, 'ai');
      const list = await rowsWhen(page, (l) => l.some((r) => r.startsWith('🔎 ')));
      const hit = list.findIndex((r) => r.startsWith('🔎 '));
      assert.ok(hit > 0, 'a full-text hit is listed');
      assert.ok(
        list.slice(0, hit).every((r) => /ai/i.test(r) || r === 'Copy as clean context' || r === 'Ask your notes…'),
        list.join('|'),
      );
      assert.ok(list.includes('New from template: Daily note'));
      assert.ok(list.includes('AI settings'));
      assert.equal(list.indexOf('AI settings') < list.indexOf('New from template: Daily note'), true);
      assert.match(list[hit], /^🔎 Untitled — …|^🔎 Trip — …/);
      assert.ok(list.slice(hit).every((r) => r.startsWith('🔎 ')));
    });
  });

  test('"#" lists every heading indented by level; "#intro" only matching ones, and jumps there', async () => {
    await withApp({}, async (page) => {
      await openFiles(page, [
        ['Doc.md', '# Intro\ntext\n## Setup\n### Intro details\n' + 'line\n'.repeat(80) + '## End'],
      ]);
      await palette(page, '#');
      const all = ['Intro', '  Setup', '    Intro details', '  End'];
      assert.deepEqual(await rowsWhen(page, same(all)), all);
      await page.getByRole('combobox').fill('#intro');
      const some = ['Intro', '    Intro details'];
      assert.deepEqual(await rowsWhen(page, same(some)), some);
      await page.getByRole('combobox').fill('#end');
      await rowsWhen(page, same(['  End']));
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => {
        const sel = getSelection();
        return (
          sel?.anchorNode?.parentElement?.closest('.cm-line')?.textContent === '## End' ||
          sel?.anchorNode?.textContent?.includes('End')
        );
      });
    });
  });

  test('a query matching twelve notes lists eight full-text hits', async () => {
    await withApp({}, async (page) => {
      await openFiles(
        page,
        Array.from({ length: 12 }, (_, i) => [`N${i}.md`, `a note about zebra number ${i}`]),
      );
      await palette(page, 'zebra');
      // The full-text hits come from a search that runs after the typing.
      await page.locator('.kavro-palette-row', { hasText: '🔎 N0' }).first().waitFor();
      const list = await rows(page);
      assert.equal(list.filter((r) => r.startsWith('🔎 ')).length, 8);
      assert.equal(list[0], '🔎 N0 — …a note about zebra number 0…');
    });
  });
});

describe('theme', () => {
  test('a dark system preference paints dark before any app code runs', async () => {
    const app = await openApp({ colorScheme: 'dark' });
    try {
      await app.page.route('**/assets/*.js', (r) => r.abort());
      await app.page.goto(app.server.url);
      assert.equal(await app.page.evaluate(() => document.documentElement.classList.contains('dark')), true);
      await app.page.evaluate(() => localStorage.setItem('kavro.theme', 'light'));
      await app.page.reload();
      assert.equal(await app.page.evaluate(() => document.documentElement.classList.contains('dark')), false);
    } finally {
      await app.close();
    }
  });

  test('cycling light → dark → system; system follows the preference live; dark ignores it', async () => {
    await withApp({ colorScheme: 'dark' }, async (page) => {
      const isDark = () => page.evaluate(() => document.documentElement.classList.contains('dark'));
      const stored = () => page.evaluate(() => localStorage.getItem('kavro.theme'));
      assert.equal(await isDark(), true);
      await page.getByRole('button', { name: 'Menu' }).click();
      const item = page.getByRole('menuitem', { name: /^Theme/ });
      assert.match(await item.textContent(), /System/);
      await item.click();
      assert.deepEqual([await isDark(), await stored()], [false, 'light']);
      await item.click();
      assert.deepEqual([await isDark(), await stored()], [true, 'dark']);
      await page.emulateMedia({ colorScheme: 'light' });
      assert.equal(await isDark(), true, 'dark ignores the system');
      await item.click();
      assert.deepEqual([await isDark(), await stored()], [false, 'system']);
      await page.emulateMedia({ colorScheme: 'dark' });
      await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
    });
  });
});

describe('main view', () => {
  test('the header hides 700 ms after typing in the editor, never while the palette is open', async () => {
    await withApp({}, async (page) => {
      const hidden = () => page.locator('.kavro-header').evaluate((el) => el.classList.contains('is-hidden'));
      // The delay is what is tested, so the page times each hiding against the key before it:
      // a sleep sampled from here would stretch on a busy machine and see the header too late.
      await page.evaluate(() => {
        const header = document.querySelector('.kavro-header');
        const seen = (window.__header = { lastKey: 0, hidings: [] });
        addEventListener('keydown', () => (seen.lastKey = performance.now()), true);
        new MutationObserver(() => {
          if (header.classList.contains('is-hidden')) seen.hidings.push(performance.now() - seen.lastKey);
        }).observe(header, { attributes: true, attributeFilter: ['class'] });
      });
      await typeInEditor(page, 'abc');
      await page.waitForFunction(() => window.__header.hidings.length > 0, null, { timeout: 10000 });
      const [after] = await page.evaluate(() => window.__header.hidings);
      assert.ok(after >= 699, `hidden ${after} ms after the last key`);
      await page.mouse.move(300, 300);
      await page.waitForFunction(() => !document.querySelector('.kavro-header').classList.contains('is-hidden'), null, {
        timeout: 10000,
      });
      await page.evaluate(() => (window.__header.hidings = []));
      await page.keyboard.press('Control+k');
      await page.keyboard.type('bold');
      // Past the hiding a key or the pointer would have armed without the palette.
      await pageTimersRun(page, 2600);
      assert.deepEqual(await page.evaluate(() => window.__header.hidings), []);
      assert.equal(await hidden(), false);
    });
  });

  test('reader commands set the writing surface; direction cycles rtl → auto', async () => {
    await withApp({}, async (page) => {
      const prop = (name) => page.evaluate((n) => document.documentElement.style.getPropertyValue(n), name);
      for (const [query, name, value] of [
        [
          'Reader font: Mono',
          '--kavro-body-font',
          'ui-monospace, "SF Mono", "JetBrains Mono", "Noto Sans Arabic", monospace',
        ],
        ['Width: Wide', '--kavro-measure', '52rem'],
        ['Text size: Small', '--kavro-editor-size', '1.05rem'],
      ]) {
        await palette(page, query);
        await page.keyboard.press('Enter');
        assert.equal(await prop(name), value);
      }
      await typeInEditor(page, 'hello');
      const rtl = () => page.locator('.kavro-root').evaluate((el) => el.classList.contains('is-rtl'));
      const cycle = async () => {
        await palette(page, 'Cycle text direction');
        await page.keyboard.press('Enter');
      };
      await cycle(); // ltr
      assert.equal(await rtl(), false);
      await cycle(); // rtl
      assert.equal(await rtl(), true);
      await cycle(); // auto: English text reads left to right again
      assert.equal(await rtl(), false);
    });
  });

  test('backlinks list the notes linking here and open them', async () => {
    await withApp({}, async (page) => {
      await openFiles(page, [
        ['Plan.md', 'the plan'],
        ['Diary.md', 'see [[plan]] today'],
        ['Other.md', 'nothing'],
      ]);
      await page.locator('[role=tab]', { hasText: 'Plan' }).click();
      const footer = page.locator('.kavro-backlinks');
      assert.deepEqual(await footer.getByRole('button').allTextContents(), ['Diary']);
      await footer.getByRole('button', { name: 'Diary' }).click();
      assert.equal(await page.locator('[role=tab][aria-selected=true]').textContent(), 'Diary');
      assert.equal(await footer.count(), 0);
    });
  });

  test('with no note open the home view shows the library and creates notes', async () => {
    await withApp({}, async (page) => {
      await palette(page, 'Close tab');
      await page.keyboard.press('Enter');
      await page.locator('.kavro-header-home').getByText('Kavro').waitFor();
      assert.equal(await page.locator('.kavro-lib.is-home').count(), 1);
      await page.keyboard.press('Control+k');
      assert.equal(await page.getByRole('combobox').getAttribute('placeholder'), 'Search notes, or type a command…');
      await page.keyboard.press('Escape');
      await page.locator('.kavro-lib.is-home .kavro-lib-name', { hasText: 'Untitled' }).click();
      await page.locator('.cm-content').waitFor();
      await palette(page, 'Close tab');
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'New note' }).first().click();
      await page.locator('.cm-content').waitFor();
    });
  });

  test('a note’s context menu moves it into a folder', async () => {
    await withApp({}, async (page) => {
      await page.keyboard.press('Control+\\');
      const lib = page.locator('.kavro-lib');
      await lib.getByRole('button', { name: 'New folder' }).click();
      await lib.getByPlaceholder('Folder name…').fill('Work');
      await lib.getByPlaceholder('Folder name…').press('Enter');
      await lib.locator('.kavro-lib-row[data-note-id]').click({ button: 'right' });
      const menu = page.getByRole('menu');
      assert.deepEqual(await menu.getByRole('menuitem').allTextContents(), [
        'Open',
        'Pin to top',
        'New note',
        'Work',
        'Move to Trash',
      ]);
      await menu.getByRole('menuitem', { name: 'Work' }).click();
      assert.equal(await menu.count(), 0);
      assert.equal(await lib.locator('.kavro-lib-group.is-root .kavro-lib-row').count(), 0);
      assert.equal(await lib.locator('.kavro-lib-row[data-note-id]').count(), 1, 'the note now sits under Work');
    });
  });
});

describe('web distribution', () => {
  test('after one visit the app shell loads offline', async () => {
    await withApp({}, async (page, app) => {
      await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
      await page.reload();
      await page.waitForFunction(() => !!navigator.serviceWorker.controller);
      await page.waitForSelector('.cm-content');
      await app.context.setOffline(true);
      await page.reload();
      await page.waitForSelector('.cm-content');
      assert.equal(await page.title(), 'Kavro — Minimalist Markdown Editor');
      await app.context.setOffline(false);
    });
  });

  test('Escape closes the library panel, but first leaves the folder input', async () => {
    await withApp({}, async (page) => {
      await page.keyboard.press('Control+\\');
      const lib = page.locator('.kavro-lib.is-panel');
      await lib.getByRole('button', { name: 'New folder' }).click();
      await lib.getByPlaceholder('Folder name…').press('Escape');
      assert.equal(await lib.count(), 1);
      await lib.getByPlaceholder('Search notes…').press('Escape');
      assert.equal(await lib.count(), 0);
    });
  });
});

describe('data commands', () => {
  test('back up, delete all local data, restore: the notes come back; a foreign file is refused', async () => {
    await withApp({}, async (page) => {
      // Listening from the start turns on Playwright's chooser interception before the first use.
      const choosers = [];
      page.on('filechooser', (c) => choosers.push(c));
      await openFiles(page, [
        ['Alpha.md', 'first'],
        ['Beta.md', 'second'],
      ]);
      await palette(page, 'Back up everything');
      const [backup] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
      assert.equal(backup.suggestedFilename(), 'kavro-vault.json');
      const saved = await backup.path();

      await palette(page, 'Delete all local data');
      const asked = new Promise((ok) =>
        page.once('dialog', (d) => {
          ok(d.message());
          d.accept();
        }),
      );
      await page.keyboard.press('Enter');
      assert.equal(await asked, 'Delete ALL notes, history, and settings on this device? This cannot be undone.');
      await page.waitForFunction(() => document.querySelectorAll('[role=tab]').length === 0);

      const restore = async (files) => {
        await palette(page, 'Restore from backup');
        const before = choosers.length;
        await page.keyboard.press('Enter');
        await waitFor(() => choosers.length > before);
        await choosers[before].setFiles(files);
      };
      const refused = new Promise((ok) =>
        page.once('dialog', (d) => {
          ok(d.message());
          d.dismiss();
        }),
      );
      await restore({ name: 'other.json', mimeType: 'application/json', buffer: Buffer.from('{"files": []}') });
      assert.equal(await refused, "That doesn't look like a Kavro backup file.");

      await restore(saved);
      await page.keyboard.press('Control+\\');
      // The backup is read asynchronously after the chooser answers.
      await page.waitForFunction(() => document.querySelectorAll('.kavro-lib .kavro-lib-name').length >= 4);
      const names = await page.locator('.kavro-lib .kavro-lib-name').allTextContents();
      assert.deepEqual(names.sort(), ['Alpha', 'Beta', 'Untitled', 'Untitled']);
    });
  });

  test('a damaged backup restores what it can and says so; a damaged stored record never stops the start', async () => {
    await withApp({}, async (page) => {
      const choosers = [];
      page.on('filechooser', (c) => choosers.push(c));
      const good = {
        id: 'g',
        name: 'Good',
        content: 'kept text',
        dir: 'auto',
        autoNamed: false,
        createdAt: 1,
        updatedAt: 2,
        order: 1,
      };
      const vault = { kavro: 'vault', files: [{ id: 'x', name: 'Evil', updatedAt: 1 }, null, good] };
      await palette(page, 'Restore from backup');
      const said = new Promise((ok) =>
        page.once('dialog', (d) => {
          ok(d.message());
          d.dismiss();
        }),
      );
      await page.keyboard.press('Enter');
      await waitFor(() => choosers.length > 0);
      await choosers[0].setFiles({
        name: 'kavro-vault.json',
        mimeType: 'application/json',
        buffer: Buffer.from(JSON.stringify(vault)),
      });
      assert.equal(await said, '2 damaged notes could not be read and were left out.');
      await page.keyboard.press('Control+\\');
      await page.locator('.kavro-lib .kavro-lib-name', { hasText: 'Good' }).waitFor();
      await page.keyboard.press('Escape');

      // A record without its text in the database, as a fault of an earlier version would leave it.
      await page.evaluate(
        () =>
          new Promise((done, fail) => {
            const open = indexedDB.open('kavro');
            open.onsuccess = () => {
              const tx = open.result.transaction('files', 'readwrite');
              tx.objectStore('files').put({ id: 'bad', name: 'Evil', updatedAt: 1 });
              tx.oncomplete = () => {
                open.result.close();
                done();
              };
              tx.onerror = () => fail(tx.error);
            };
          }),
      );
      await page.reload();
      await page.locator('.kavro-notice', { hasText: '1 damaged note could not be read and was left out.' }).waitFor();
      await page.locator('.cm-content').waitFor();
    });
  });

  test('storage usage is reported in MB', async () => {
    await withApp({}, async (page) => {
      await palette(page, 'Storage usage');
      const said = new Promise((ok) =>
        page.once('dialog', (d) => {
          ok(d.message());
          d.dismiss();
        }),
      );
      await page.keyboard.press('Enter');
      assert.match(await said, /^Using \d+\.\d MB of ~\d+\.\d MB available\.$/);
    });
  });
});

test('the home view offers only what works there, and keys asked of it open nothing later', async () => {
  await withApp({}, async (page) => {
    await palette(page, 'Close tab');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.kavro-header-home');
    await page.keyboard.press('Control+\\');
    await palette(page, 'Version history');
    await page.getByText('No matching commands').waitFor();
    await page.getByRole('combobox').fill('Settings');
    await page.getByRole('option', { name: /^Settings…/ }).click();
    await page.getByRole('dialog', { name: 'Kavro setup' }).waitFor();
    await page.getByRole('button', { name: 'Done' }).click();
    await page.getByRole('button', { name: 'New note' }).first().click();
    await page.locator('.cm-content').waitFor();
    assert.equal(await page.locator('.kavro-lib-overlay').count(), 0);
    assert.equal(await page.getByRole('dialog', { name: 'Version history' }).count(), 0);
  });
});

test('a long empty-query list is drawn a page at a time and stays reachable by scrolling and keys', async () => {
  await withApp({}, async (page) => {
    await openFiles(
      page,
      Array.from({ length: 300 }, (_, i) => [`Note ${String(i).padStart(3, '0')}.md`, `text ${i}`]),
    );
    await palette(page, '');
    const count = () => page.locator('.kavro-palette-row').count();
    const first = await count();
    assert.ok(first >= 100 && first < 300, `drew ${first} rows`);
    await page.locator('.kavro-palette-list').evaluate((el) => {
      el.scrollTop = el.scrollHeight;
      el.dispatchEvent(new Event('scroll'));
    });
    await page.waitForFunction((n) => document.querySelectorAll('.kavro-palette-row').length > n, first);
    // Arrow down until the oldest note is reached; pages are drawn as the keys go.
    const active = () => page.locator('.kavro-palette-row.is-active').textContent();
    let presses = 0;
    while ((await active()) !== '→ Untitled' && presses < 1000) {
      await page.keyboard.press('ArrowDown');
      presses++;
    }
    assert.equal(await active(), '→ Untitled', 'the keys reach the oldest note');
    assert.ok(presses > first, `reached after ${presses} presses, beyond the first ${first} rows`);
    assert.equal(
      await page.locator('.kavro-palette-row.is-active ~ .kavro-palette-row').count(),
      0,
      'it is the last row',
    );
  });
});
