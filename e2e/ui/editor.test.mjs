// The editor alone in Chromium, on its own test page built from ui/editor/testbed.
import { test, before, after } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = fileURLToPath(new URL('../../ui', import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'kavro-editor-'));
execFileSync(
  'npx',
  ['vite', 'build', '--config', 'editor/testbed/vite.config.ts', '--outDir', out, '--logLevel', 'error'],
  { cwd: ui, stdio: 'inherit' },
);
process.env.KAVRO_UI_DIST = out;
const { afterFrames, openApp } = await import('../lib/browser.mjs');

let app;
before(async () => {
  app = await openApp();
});
after(async () => {
  await app?.close();
  rmSync(out, { recursive: true, force: true });
});

/** Opens a fresh editor with `doc`; extra query fields go to the testbed. */
async function editor(doc = '', query = {}) {
  const page = await app.context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e));
  const q = new URLSearchParams({ doc, ...query });
  await page.goto(`${app.server.url}?${q}`);
  await page.waitForSelector('.cm-content');
  await page.waitForFunction(() => window.testbed.view);
  return page;
}
const text = (page) => page.evaluate(() => window.testbed.view.state.doc.toString());
const caretTo = (page, pos) =>
  page.evaluate((p) => {
    const v = window.testbed.view;
    v.dispatch({ selection: { anchor: p < 0 ? v.state.doc.length : p } });
    v.focus();
  }, pos);

test('typing reaches onChange, and Mod-b wraps an empty selection', async () => {
  const page = await editor();
  await page.keyboard.type('Hi ');
  await page.keyboard.press('Control+b');
  assert.equal(await text(page), 'Hi ****');
  await page.keyboard.type('bold');
  assert.equal(await text(page), 'Hi **bold**');
  assert.equal(await page.evaluate(() => window.testbed.changes), 8);
  await page.close();
});

test('Mod-d gathers occurrences and Mod-b bolds every one of them', async () => {
  const page = await editor('cat and cat');
  await caretTo(page, 1);
  await page.keyboard.press('Control+d');
  await page.keyboard.press('Control+d');
  await page.keyboard.press('Control+b');
  assert.equal(await text(page), '**cat** and **cat**');
  assert.equal((await page.locator('.cm-selectionBackground').count()) >= 2, true);
  await page.close();
});

test('the slash menu narrows and is chosen by keyboard', async () => {
  const page = await editor();
  await page.keyboard.type('/');
  await page.waitForSelector('.cm-tooltip-autocomplete li');
  assert.deepEqual(
    await page.$$eval('.cm-tooltip-autocomplete .cm-completionLabel', (ls) => ls.map((l) => l.textContent)),
    [
      '/Heading 1',
      '/Heading 2',
      '/Heading 3',
      '/Bullet list',
      '/Numbered list',
      '/Task',
      '/Quote',
      '/Callout',
      '/Code block',
      '/Math block',
      '/Divider',
      '/Table',
      "/Today's date",
      '/Current time',
    ],
  );
  await page.keyboard.type('co');
  await page.waitForFunction(() =>
    document.querySelector('.cm-tooltip-autocomplete li[aria-selected]')?.textContent.startsWith('/Code block'),
  );
  await page.keyboard.press('Enter');
  assert.equal(await text(page), '```\n\n```');
  await page.keyboard.type('x');
  assert.equal(await text(page), '```\nx\n```');
  await page.close();
});

test('a task box flips to [x] when pressed', async () => {
  const page = await editor('- [ ] buy milk\n\nend');
  await caretTo(page, -1);
  await page.click('.kavro-task');
  assert.equal(await text(page), '- [x] buy milk\n\nend');
  await page.waitForSelector('.kavro-task.is-checked[aria-checked="true"]');
  await page.close();
});

test('a fold arrow folds and unfolds its section', async () => {
  const page = await editor('# A\na text\n# B\nb text');
  await caretTo(page, -1);
  const arrow = page.locator('.kavro-fold-arrow').first();
  assert.equal(await page.locator('.kavro-fold-arrow').count(), 2);
  await page.hover('.cm-line >> nth=0');
  await arrow.dispatchEvent('mousedown');
  await page.waitForSelector('.cm-foldPlaceholder');
  assert.match(await arrow.getAttribute('class'), /\bis-folded\b/);
  assert.equal(await arrow.getAttribute('title'), 'Expand section');
  assert.ok(!(await page.locator('.cm-line', { hasText: 'a text' }).count()));
  await arrow.dispatchEvent('mousedown');
  await page.waitForSelector('.cm-foldPlaceholder', { state: 'detached' });
  assert.doesNotMatch(await arrow.getAttribute('class'), /\bis-folded\b/);
  assert.equal(await arrow.getAttribute('title'), 'Collapse section');
  await page.close();
});

test('each line takes its own direction, and switching to rtl keeps the undo history', async () => {
  const page = await editor('שלום עולם\nHello world\n');
  const dirs = () =>
    page.$$eval('.cm-line', (ls) => ls.slice(0, 2).map((l) => [l.getAttribute('dir'), getComputedStyle(l).direction]));
  assert.deepEqual(await dirs(), [
    ['auto', 'rtl'],
    ['auto', 'ltr'],
  ]);
  await caretTo(page, -1);
  await page.keyboard.type('abc');
  const before = await page.evaluate(() => ((window.__firstView = window.testbed.view), 1));
  assert.equal(before, 1);
  await page.evaluate(() => window.testbed.setDir('rtl'));
  await page.waitForSelector('.cm-content[dir="rtl"]');
  assert.deepEqual(await dirs(), [
    [null, 'rtl'],
    [null, 'rtl'],
  ]);
  assert.ok(await page.evaluate(() => window.__firstView === window.testbed.view));
  await page.evaluate(() => window.testbed.view.focus());
  await page.keyboard.press('Control+z');
  assert.equal(await text(page), 'שלום עולם\nHello world\n');
  await page.close();
});

test('typewriter mode centres the caret line when typing but not on a click', async () => {
  const doc = Array.from({ length: 200 }, (_, i) => `line ${i}`).join('\n');
  const page = await editor(doc, { typewriter: '1' });
  const offset = () =>
    page.evaluate(() => {
      const v = window.testbed.view;
      const caret = v.coordsAtPos(v.state.selection.main.head);
      const box = v.scrollDOM.getBoundingClientRect();
      return (caret.top + caret.bottom) / 2 - (box.top + box.bottom) / 2;
    });
  await caretTo(page, doc.indexOf('line 120') + 8);
  await page.keyboard.type('x');
  await page
    .waitForFunction(
      () => {
        const v = window.testbed.view;
        const caret = v.coordsAtPos(v.state.selection.main.head);
        const box = v.scrollDOM.getBoundingClientRect();
        return v.scrollDOM.scrollTop > 0 && Math.abs((caret.top + caret.bottom) / 2 - (box.top + box.bottom) / 2) < 30;
      },
      null,
      { timeout: 5000 },
    )
    .catch(() => {});
  assert.ok(Math.abs(await offset()) < 30, `caret ${await offset()}px from the middle`);
  const top = await page.evaluate(() => window.testbed.view.scrollDOM.scrollTop);
  const box = await page.locator('.cm-scroller').boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + 60);
  // Centring would follow the selection change in the next frames.
  await afterFrames(page);
  assert.equal(await page.evaluate(() => window.testbed.view.scrollDOM.scrollTop), top);
  await page.close();
});

test('pasting two images stores them and inserts their lines in order', async () => {
  const page = await editor();
  await page.evaluate(async () => {
    const png = Uint8Array.from(
      atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='),
      (c) => c.charCodeAt(0),
    );
    const dt = new DataTransfer();
    dt.items.add(new File([png], 'first.png', { type: 'image/png' }));
    dt.items.add(new File([png], 'second.shot.png', { type: 'image/png' }));
    dt.items.add(new File(['x'], 'notes.txt', { type: 'text/plain' }));
    document
      .querySelector('.cm-content')
      .dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => (window.testbed.view.state.doc.toString().match(/\n/g) ?? []).length === 2);
  assert.match(await text(page), /^!\[first\]\(kavro:[^)]+\)\n!\[second\.shot\]\(kavro:[^)]+\)\n$/);
  // Away from the caret the stored image is drawn from the image store.
  await page.keyboard.type('end');
  await page.waitForFunction(() =>
    [...document.querySelectorAll('.kavro-img img')].some(
      (i) => i.src.startsWith('blob:') && i.complete && i.naturalWidth === 1,
    ),
  );
  await page.close();
});

test('a dropped image lands where it was dropped', async () => {
  const page = await editor('first line\nsecond line');
  const box = await page.locator('.cm-line', { hasText: 'second line' }).boundingBox();
  await page.evaluate(
    ([x, y]) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array([137, 80, 78, 71])], 'drop.png', { type: 'image/png' }));
      document
        .querySelector('.cm-content')
        .dispatchEvent(
          new DragEvent('drop', { dataTransfer: dt, clientX: x, clientY: y, bubbles: true, cancelable: true }),
        );
    },
    [box.x + 1, box.y + box.height / 2],
  );
  await page.waitForFunction(() => window.testbed.view.state.doc.toString().includes('![drop]'));
  assert.match(await text(page), /^first line\n!\[drop\]\(kavro:[^)]+\)\nsecond line$/);
  await page.close();
});

test('pasting HTML inserts Markdown unless it equals the plain text', async () => {
  const page = await editor();
  const paste = (html, plain) =>
    page.evaluate(
      ([h, p]) => {
        const dt = new DataTransfer();
        dt.setData('text/html', h);
        dt.setData('text/plain', p);
        const ev = new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true });
        document.querySelector('.cm-content').dispatchEvent(ev);
        return ev.defaultPrevented;
      },
      [html, plain],
    );
  assert.equal(await paste('<p>Hello <b>world</b></p>', 'Hello world'), true);
  assert.equal(await text(page), 'Hello **world**');
  // Left to the editor, which pastes the plain text.
  await paste('<span>same</span>', 'same');
  assert.equal(await text(page), 'Hello **world**same');
  await page.close();
});

test('Mod-click follows wiki links and tags; an AI action without a key opens the AI settings', async () => {
  const page = await editor('See [[Ideas]] and @todo here\n\nend');
  await caretTo(page, -1);
  await page.click('.kavro-wikilink', { modifiers: ['Control'] });
  await page.click('.kavro-tag', { modifiers: ['Control'] });
  assert.deepEqual(await page.evaluate(() => window.testbed.opened), ['wiki:Ideas', 'tag:@todo']);
  await page.evaluate(() => window.testbed.view.dispatch({ selection: { anchor: 4, head: 13 } }));
  await page.waitForSelector('.kavro-ai-pop button');
  assert.deepEqual(await page.$$eval('.kavro-ai-pop button', (bs) => bs.map((b) => b.textContent)), [
    '✦ Improve',
    'Summarize',
    'Continue',
    'Translate',
  ]);
  await page.click('.kavro-ai-pop button >> nth=0');
  assert.deepEqual(await page.evaluate(() => window.testbed.opened.at(-1)), 'ai-settings');
  assert.equal(await text(page), 'See [[Ideas]] and @todo here\n\nend');
  await page.close();
});

test('an AI action streams its answer and can be stopped', async () => {
  const page = await editor('Draft text', { key: 'k' });
  await page.evaluate(() => {
    window.testbed.aiReply = ['One', ' two', ...Array.from({ length: 40 }, (_, i) => ` p${i}`)];
    window.testbed.aiHoldAfter = 2;
  });
  await page.evaluate(() => window.testbed.view.dispatch({ selection: { anchor: 0, head: 5 } }));
  await page.click('.kavro-ai-pop button:text("Continue")');
  await page.waitForSelector('.kavro-ai-busy');
  await page.waitForFunction(() => window.testbed.view.state.doc.toString().includes('One two'));
  await page.click('.kavro-ai-pop button:text("Stop")');
  await page.waitForSelector('.kavro-ai-busy', { state: 'detached' });
  const doc = await text(page);
  assert.equal(doc, 'Draft\n\nOne two text');
  // The answer so far is selected.
  const sel = await page.evaluate(() => {
    const { from, to } = window.testbed.view.state.selection.main;
    return window.testbed.view.state.sliceDoc(from, to);
  });
  assert.equal(doc, `Draft\n\n${sel} text`);
  await page.close();
});

test('closing the editor aborts a running AI answer and hands out null', async () => {
  const page = await editor('Draft text', { key: 'k' });
  await page.evaluate(() => {
    window.testbed.aiReply = Array.from({ length: 50 }, (_, i) => ` p${i}`);
  });
  await page.evaluate(() => window.testbed.view.dispatch({ selection: { anchor: 0, head: 5 } }));
  await page.click('.kavro-ai-pop button:text("Improve")');
  await page.waitForFunction(() => window.testbed.view.state.doc.toString().includes('p1'));
  await page.evaluate(() => window.testbed.unmount());
  assert.deepEqual(await page.evaluate(() => [window.testbed.view, window.testbed.signals.map((s) => s.aborted)]), [
    null,
    [true],
  ]);
  // The answer's pieces still on their way have come and gone by the time its call returned.
  await page.waitForFunction(() => window.testbed.ended === 1);
  await afterFrames(page);
  assert.equal(await page.evaluate(() => document.querySelectorAll('.cm-editor').length), 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('HTML in a note is parsed once its parser has loaded, and HTML typed later is parsed at once', async () => {
  const page = await editor('Some <b>bold</b> text');
  const tagToken = (name) =>
    page.waitForFunction(
      (n) => [...document.querySelectorAll('.cm-line span')].some((s) => s.textContent === n),
      name,
      { timeout: 5000 },
    );
  // A tag's name gets a token of its own only from the HTML parser, which arrives after the editor.
  await tagToken('b');
  await caretTo(page, -1);
  await page.keyboard.type(' <kbd>Esc</kbd>');
  await tagToken('kbd');
  assert.equal(await text(page), 'Some <b>bold</b> text <kbd>Esc</kbd>');
  assert.deepEqual(page.errors.map(String), []);
  await page.close();
});

test('fenced code is highlighted in its language once the language list has loaded; an unknown language stays plain', async () => {
  const page = await editor('Intro\n\n```js\nconst answer = 42;\n```\n\n```nosuchlanguage\nconst plain = 1;\n```\n');
  // The keyword of the known language gets a token of its own; nothing in the unknown block does.
  await page.waitForFunction(
    () => {
      const line = [...document.querySelectorAll('.cm-line')].find((l) => l.textContent === 'const answer = 42;');
      return line && [...line.querySelectorAll('span')].some((s) => s.textContent === 'const');
    },
    null,
    { timeout: 5000 },
  );
  const plainSpans = await page.evaluate(() => {
    const line = [...document.querySelectorAll('.cm-line')].find((l) => l.textContent === 'const plain = 1;');
    return [...line.querySelectorAll('span')].filter((s) => s.textContent === 'const').length;
  });
  assert.equal(plainSpans, 0);
  // Typing into the known block keeps it highlighted (the stand-in is gone for good).
  await caretTo(page, 'Intro\n\n```js\nconst answer = 42;'.length);
  await page.keyboard.type(' const');
  await page.waitForFunction(
    () => {
      const line = [...document.querySelectorAll('.cm-line')].find((l) => l.textContent.startsWith('const answer'));
      return [...line.querySelectorAll('span')].filter((s) => s.textContent === 'const').length === 2;
    },
    null,
    { timeout: 5000 },
  );
  assert.deepEqual(page.errors.map(String), []);
  await page.close();
});
