// The app behaving like a Linux desktop app in its real window: Ctrl key caps, the keys only
// the window has (Ctrl+N, Ctrl+W, Ctrl+S showing the save), the GTK theme following the app,
// images pasted from the system's clipboard or dropped from a file manager, and the spelling
// suggestions of the right-click menu.
import { test, before, after } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readFile, writeFile } from 'node:fs/promises';
import { deflateSync } from 'node:zlib';
import { join } from 'node:path';
import { buildDir, launchHost, waitUntil } from '../lib/host.mjs';
import { decodePng } from '../lib/png.mjs';

let host;
before(async () => {
  host = await launchHost();
  await waitUntil(() => host.eval('!!document.querySelector(\'[aria-label="Kavro setup"] .kavro-btn.is-primary\')'), {
    timeout: 20000,
    what: 'the welcome dialog',
  });
  await host.click('.kavro-modal-actions .kavro-btn.is-primary');
  await waitUntil(async () => !(await host.eval('!!document.querySelector(\'[aria-label="Kavro setup"]\')')), {
    timeout: 20000,
    what: 'the welcome dialog to close',
  });
});
after(async () => {
  await host?.close();
});

const text = (css) => host.eval(`document.querySelector(${JSON.stringify(css)})?.textContent ?? null`);
const tabCount = () => host.eval("document.querySelectorAll('[role=tab]').length");
const openNote = () => host.eval('document.querySelector(".cm-content")?.textContent ?? null');

test('Ctrl+N makes a note, Ctrl+S shows it saved to its file, Ctrl+W closes its tab; caps say Ctrl', async () => {
  await waitUntil(() => host.eval("!!document.querySelector('.cm-content')"), { what: 'the welcome note' });
  const before = await tabCount();
  await host.click('.cm-content');
  await host.press('n', 'Control');
  await waitUntil(async () => (await tabCount()) === Math.max(before, 1) + 1, { what: 'a new tab' });
  assert.equal(await text('.kavro-empty-hint kbd'), 'Ctrl+K');

  await host.type('Groceries for the week');
  const windows = host.windows();
  await host.press('s', 'Control');
  await waitUntil(async () => (await text('.kavro-sync')) === 'Saved to folder', {
    timeout: 5000,
    what: '"Saved to folder"',
  });
  const path = await host.eval(
    "window.__KAVRO_HOST__.invoke('list_notes').then((l) => l.find((n) => n.content === 'Groceries for the week')?.path ?? null)",
  );
  assert.ok(path, 'the note is in its file');
  assert.equal(await readFile(join(host.notesDir, path), 'utf8'), 'Groceries for the week');
  assert.deepEqual(host.windows(), windows, 'no save dialog');

  await host.press('w', 'Control');
  await waitUntil(
    async () => (await tabCount()) === Math.max(before, 1) || !(await openNote())?.includes('Groceries'),
    { what: 'the tab to close' },
  );
  assert.notEqual(await openNote(), 'Groceries for the week');

  await host.eval('document.activeElement instanceof HTMLElement && document.activeElement.blur(), true');
  await host.press('?', 'Shift');
  await waitUntil(() => host.eval('!!document.querySelector(\'[aria-label="Keyboard shortcuts"]\')'), {
    what: 'the shortcuts',
  });
  const keys = await host.eval(
    '[...document.querySelectorAll(\'[aria-label="Keyboard shortcuts"] dt\')].map((d) => d.textContent)',
  );
  for (const k of ['Ctrl+K', 'Ctrl+N', 'Ctrl+W', 'Ctrl+S', 'Ctrl+J', 'Ctrl+,'])
    assert.ok(keys.includes(k), `${k} in ${keys.join(' ')}`);
  // Left open, the dialog would cover the editor for the tests after this one; a key sent
  // before it took the focus is pressed again.
  await waitUntil(
    async () => {
      if (!(await host.eval('!!document.querySelector(\'[aria-label="Keyboard shortcuts"]\')'))) return true;
      await host.press('Escape');
      return false;
    },
    { interval: 300, what: 'the shortcuts to close' },
  );
});

test('the window’s GTK theme follows the app: dark, light, then the desktop’s own', async () => {
  const prefersDark = () => host.eval("matchMedia('(prefers-color-scheme: dark)').matches");
  const setTheme = (theme) =>
    host.eval(`window.__KAVRO_HOST__.invoke('set_window_theme', { theme: ${JSON.stringify(theme)} })`);
  const desktop = await prefersDark();
  // Through the app as a user does it: the settings' Dark choice.
  await host.eval('document.querySelector(\'.kavro-header button[aria-label="Menu"]\').click(), true');
  await host.eval(
    "[...document.querySelectorAll('.kavro-menu-item')].find((b) => b.textContent.includes('Settings…')).click(), true",
  );
  await waitUntil(() => host.eval("!!document.querySelector('[role=radio]')"), { what: 'the settings' });
  await host.eval("[...document.querySelectorAll('[role=radio]')].find((b) => b.textContent === 'Dark').click(), true");
  await waitUntil(prefersDark, { what: 'GTK to prefer the dark theme' });
  await host.eval(
    "[...document.querySelectorAll('.kavro-modal .kavro-btn')].find((b) => b.textContent === 'Done').click(), true",
  );
  await setTheme('light');
  await waitUntil(async () => !(await prefersDark()), { what: 'GTK to prefer the light theme' });
  await setTheme('system');
  await waitUntil(async () => (await prefersDark()) === desktop, { what: 'the desktop’s own theme' });
});

// A 2×2 PNG, as a screenshot tool puts one on the clipboard.
function tinyPng() {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = table[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(2, 0);
  header.writeUInt32BE(2, 4);
  header[8] = 8;
  header[9] = 2;
  const rows = Buffer.from([0, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0]);
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

test('an image pasted from the system clipboard is stored and referenced, as in the browser', async () => {
  const file = join(host.home, 'shot.png');
  await writeFile(file, tinyPng());
  const clipboard = spawn('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', file], { stdio: 'ignore' });
  try {
    const targets = () =>
      execFileSync('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o'], {
        encoding: 'utf8',
        stdio: ['ignore', 'pipe', 'ignore'],
      });
    await waitUntil(() => targets().includes('image/png'), { what: 'the image on the clipboard' });
    await host.eval('document.querySelector(\'.kavro-header button[aria-label="Menu"]\').click(), true');
    await host.eval(
      "[...document.querySelectorAll('.kavro-menu-item')].find((b) => b.textContent.includes('New file')).click(), true",
    );
    await waitUntil(() => host.eval("!!document.querySelector('.kavro-empty-hint')"), { what: 'an empty note' });
    await host.eval("document.querySelector('.cm-content').focus(), true");
    await host.press('v', 'Control');
    // The editor draws the line as the picture; its file holds the reference.
    const line = await waitUntil(
      async () => {
        const notes = await host.invokeHost('list_notes');
        return notes.map((n) => n.content).find((t) => /^!\[image\]\(kavro:[^)]+\)\n$/.test(t));
      },
      { what: 'the image line in the note’s file' },
    );
    assert.ok(await host.eval("!!document.querySelector('.cm-content img')"), 'the editor shows the picture');
    const id = line.slice('![image](kavro:'.length, -2);
    const stored = await host.evalAsync(
      `
      const open = indexedDB.open('kavro');
      open.onsuccess = () => {
        const get = open.result.transaction('images').objectStore('images').get(args[0]);
        get.onsuccess = () => done(get.result ? { type: get.result.blob.type, size: get.result.blob.size } : null);
        get.onerror = () => done(String(get.error));
      };`,
      id,
    );
    assert.deepEqual(stored, { type: 'image/png', size: tinyPng().length });
  } finally {
    clipboard.kill();
  }
});

test('a misspelt word offers the dictionary’s suggestion on right-click, and choosing it replaces the word', async () => {
  const xdo = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
  const lines = () =>
    host.eval(`[...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.textContent).join('\\n')`);
  await host.eval('document.querySelector(\'.kavro-header button[aria-label="Menu"]\').click(), true');
  await host.eval(
    "[...document.querySelectorAll('.kavro-menu-item')].find((b) => b.textContent.includes('New file')).click(), true",
  );
  await waitUntil(() => host.eval("!!document.querySelector('.kavro-empty-hint')"), { what: 'an empty note' });
  await host.type('We wrote a sentance today', '.cm-content');
  /** Where a word of the line is drawn, in the page. */
  const box = (word) =>
    host.eval(`(() => {
    const line = [...document.querySelectorAll('.cm-content .cm-line')].find((l) => l.textContent.includes(${JSON.stringify(word)}));
    const walk = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
    for (let n; (n = walk.nextNode());) {
      const i = n.data.indexOf(${JSON.stringify(word)});
      if (i < 0) continue;
      const range = document.createRange();
      range.setStart(n, i);
      range.setEnd(n, i + ${word.length});
      const b = range.getBoundingClientRect();
      return { x: b.x, y: b.y, width: b.width, height: b.height, inner: innerHeight };
    }
    return null;
  })()`);
  // The checker marks words behind the typing, and the page cannot ask it: the red mark under
  // the word on the screen says it is done (a right-click before then offers no suggestion).
  const marked = (shot, b) => {
    let red = 0;
    for (let y = Math.floor(b.y + b.height / 2); y < Math.min(shot.height, b.y + b.height + 4); y++) {
      for (let x = Math.floor(b.x); x < b.x + b.width; x++) {
        const [r, g, bl] = shot.pixel(x, y);
        if (r > 120 && r > g + 50 && r > bl + 50) red++;
      }
    }
    return red > 0;
  };
  const word = await box('sentance');
  const good = await box('wrote');
  await waitUntil(async () => marked(decodePng(await host.screenshot()), await box('sentance')), {
    timeout: 15000,
    what: 'the misspelt word to be marked',
  });
  assert.equal(marked(decodePng(await host.screenshot()), good), false, 'a word spelt right is not marked');

  const main = Object.fromEntries(
    xdo('getwindowgeometry', '--shell', host.windows()[0])
      .split('\n')
      .map((l) => l.split('=')),
  );
  // The page sits below the window's menu bar.
  const x = String(+main.X + Math.round(word.x + word.width / 2));
  const y = String(+main.Y + (+main.HEIGHT - word.inner) + Math.round(word.y + word.height / 2));
  const before = host.windows().length;
  xdo('mousemove', '--sync', x, y);
  xdo('click', '3');
  await waitUntil(() => host.windows().length > before, { timeout: 5000, what: 'the context menu' });
  // The suggestions come first in the menu.
  xdo('key', 'Down', 'Return');
  await waitUntil(async () => (await lines()) === 'We wrote a sentence today', {
    timeout: 5000,
    what: 'the suggestion to replace the word',
  });
});

test('image files dropped from a file manager are stored and referenced; the window serves back nothing else', async () => {
  const shot = join(host.home, 'Dropped shot.png');
  await writeFile(shot, tinyPng());
  const xdo = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
  const source = spawn(join(buildDir, 'tests/kavro_drag_source'), ['1200', '100', shot], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let said = '';
  source.stdout.on('data', (d) => (said += d));
  try {
    await host.eval('document.querySelector(\'.kavro-header button[aria-label="Menu"]\').click(), true');
    await host.eval(
      "[...document.querySelectorAll('.kavro-menu-item')].find((b) => b.textContent.includes('New file')).click(), true",
    );
    await waitUntil(() => host.eval("!!document.querySelector('.kavro-empty-hint')"), { what: 'an empty note' });
    const from = await waitUntil(
      () => {
        try {
          return xdo('search', '--onlyvisible', '--name', '^drag source$');
        } catch {
          return null;
        }
      },
      { what: 'the drag source' },
    );
    const at = Object.fromEntries(
      xdo('getwindowgeometry', '--shell', from.split('\n')[0])
        .split('\n')
        .map((l) => l.split('=')),
    );
    const main = Object.fromEntries(
      xdo('getwindowgeometry', '--shell', host.windows()[0])
        .split('\n')
        .map((l) => l.split('=')),
    );
    // Press on the source, move past the drag threshold, then over the editor, and let go.
    xdo('mousemove', '--sync', String(+at.X + 40), String(+at.Y + 30));
    xdo('mousedown', '1');
    for (let i = 1; i <= 8; i++) {
      xdo('mousemove', '--sync', String(+at.X + 40 + i * 6), String(+at.Y + 30 + i * 6));
      await new Promise((ok) => setTimeout(ok, 30));
    }
    await waitUntil(() => said.includes('begin'), { what: 'the drag to start' });
    // The window takes the drag only once the page has answered a move over the editor; a
    // button let go before the source hears so drops nothing. Moving on asks again.
    let step = 0;
    await waitUntil(
      () => {
        xdo('mousemove', '--sync', String(+main.X + 500 + (step % 10)), String(+main.Y + 300 + (step++ % 10)));
        return /action [1-9]/.test(said.split('\n').filter(Boolean).at(-1) ?? '');
      },
      { interval: 150, what: 'the window to take the drag' },
    );
    xdo('mouseup', '1');
    const line = await waitUntil(
      async () => {
        const notes = await host.invokeHost('list_notes');
        return notes.map((n) => n.content).find((t) => /^!\[Dropped shot\]\(kavro:[^)]+\)\n$/.test(t));
      },
      { what: 'the dropped image’s line in the note’s file' },
    ).catch(async (e) => {
      const status = await host.eval(
        `fetch('/_host/dropped-file?path=' + encodeURIComponent(${JSON.stringify(shot)})).then((r) => r.status)`,
      );
      e.message += ` (notes: ${JSON.stringify((await host.invokeHost('list_notes')).map((n) => n.content.slice(0, 60)))}; served: ${status}; the drag source said: ${said.trim().replace(/\n/g, ', ')})`;
      throw e;
    });
    assert.ok(!line.includes('file:'), 'no file address inserted');

    // Only what was dropped, and only images: any other file stays unreadable to the page.
    const status = (path) =>
      host.eval(
        `fetch('/_host/dropped-file?path=' + encodeURIComponent(${JSON.stringify(path)})).then((r) => r.status)`,
      );
    assert.equal(await status(shot), 200);
    assert.equal(await status(host.settingsFile), 404);
    assert.equal(await status('/etc/passwd'), 404);
  } finally {
    source.kill();
  }
});
