// The menu bar of the real host window, driven with xdotool the way a keyboard user would:
// F10 opens "Kavro", arrows choose, Return activates. Dialogs are found by their titles.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, access, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { chooseInFolderPicker, hostBinary, launchHost, waitUntil } from '../lib/host.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

async function xdo(...args) {
  const { stdout } = await run('xdotool', args);
  return stdout.trim();
}

async function visibleWindows(name) {
  try {
    return (await xdo('search', '--onlyvisible', '--name', name)).split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

async function mainWindow(pid) {
  const [id] = await waitUntil(
    async () => {
      const ids = pid
        ? await xdo('search', '--onlyvisible', '--pid', String(pid), '--name', '^Kavro$').then(
            (out) => out.split('\n').filter(Boolean),
            () => [],
          )
        : await visibleWindows('^Kavro$');
      return ids.length ? ids : null;
    },
    { timeout: 20000, what: 'the main window' },
  );
  return id;
}

// The visible windows of the process that owns `window`: its dialogs and open menus too.
async function windowsOf(window) {
  const pid = await xdo('getwindowpid', window);
  return (await xdo('search', '--onlyvisible', '--pid', pid).catch(() => '')).split('\n').filter(Boolean);
}

// F10 opens the first menu of the bar; resolves once its popup shows.
async function openMenuBar(window, timeout = 10000) {
  const before = await windowsOf(window);
  await xdo('windowfocus', '--sync', window);
  await xdo('key', 'F10');
  await waitUntil(async () => (await windowsOf(window)).some((id) => !before.includes(id)), {
    timeout,
    what: 'the menu to open',
  });
}

// Opens the "Kavro" menu (or "Edit" with right = 1) from the keyboard and activates item n (1-based).
async function chooseFromMenu(window, n, right = 0) {
  await openMenuBar(window);
  for (let i = 0; i < right; i++) await xdo('key', 'Right');
  for (let i = 0; i < n; i++) await xdo('key', 'Down');
  await xdo('key', 'Return');
}

async function waitForDialog(title) {
  const pattern = `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
  const [id] = await waitUntil(
    async () => {
      const ids = await visibleWindows(pattern);
      return ids.length ? ids : null;
    },
    { timeout: 10000, what: `the dialog "${title}"` },
  );
  return { id, pattern };
}

// Answers a message dialog with Return on its OK button and waits for it to go away.
async function answer(dialog) {
  await xdo('windowfocus', '--sync', dialog.id);
  await xdo('key', 'Return');
  await waitUntil(async () => (await visibleWindows(dialog.pattern)).length === 0, { what: 'the dialog to close' });
}

// "Change Notes Folder…": the picker is the one new window; it gets the keyboard.
async function openFolderPicker(window) {
  const before = new Set(await visibleWindows('.'));
  await chooseFromMenu(window, 2);
  const picker = await waitUntil(async () => (await visibleWindows('.')).find((id) => !before.has(id)), {
    what: 'the folder picker',
  });
  await xdo('windowfocus', '--sync', picker);
  return { before, picker };
}

const exists = (path) =>
  access(path).then(
    () => true,
    () => false,
  );

test('the Kavro menu: folder info, a cancelled folder change, connecting Cursor', async (t) => {
  const host = await launchHost({ prepareHome: (home) => mkdir(join(home, 'Kavro'), { recursive: true }) });
  t.after(() => host.close());
  const window = await mainWindow();

  await t.test('"Notes Folder…" shows where the notes live', async () => {
    await chooseFromMenu(window, 1);
    await answer(await waitForDialog('Kavro — Notes folder'));
  });

  await t.test('"Change Notes Folder…" opens the picker; cancelling saves and shows nothing', async () => {
    const { before, picker } = await openFolderPicker(window);
    await xdo('key', 'Escape');
    await waitUntil(async () => !(await visibleWindows('.')).includes(picker), { what: 'the picker to close' });
    // Menu actions run one after another: a dialog the cancel showed would be up before the next one's.
    await chooseFromMenu(window, 1);
    const next = await waitForDialog('Kavro — Notes folder');
    assert.deepEqual(
      (await visibleWindows('.')).filter((id) => !before.has(id)),
      [next.id],
      'no dialog after a cancel',
    );
    await answer(next);
    assert.equal(await exists(host.settingsFile), false, 'nothing saved');
  });

  await t.test('"Connect Notes to Cursor…" writes the entry and says so', async () => {
    await chooseFromMenu(window, 4);
    await answer(await waitForDialog('Connected to Cursor'));
    const config = JSON.parse(await readFile(join(host.home, '.cursor/mcp.json'), 'utf8'));
    assert.deepEqual(Object.keys(config.mcpServers), ['kavro']);
    assert.equal(config.mcpServers.kavro.args.at(-1), host.notesDir);
  });

  await t.test(
    '"Change Notes Folder…" with a choice stores it, says so, and the page hears of it once at the next watcher check',
    async () => {
      const chosen = join(host.home, 'Chosen notes');
      await mkdir(chosen);
      await host.eval(`(() => {
      window.__kavroHeard = [];
      return window.__KAVRO_HOST__.event.listen('notes-changed', () => window.__kavroHeard.push(Date.now())).then(() => true);
    })()`);
      await openFolderPicker(window);
      await chooseInFolderPicker(chosen);
      const chosenAt = Date.now();
      await answer(await waitForDialog('Notes folder set'));
      assert.equal(JSON.parse(await readFile(host.settingsFile, 'utf8')).notesDir, chosen);

      await waitUntil(() => host.eval('window.__kavroHeard.length > 0'), { timeout: 6000, what: 'notes-changed' });
      const [first] = await host.eval('window.__kavroHeard');
      // The watcher's next quiet check, which comes at most one quiet period after the save.
      assert.ok(first - chosenAt < 2600, `notes-changed ${first - chosenAt} ms after the choice`);
      // Events come in order: once a later change in the new folder is heard, a second one for
      // the switch would have been too.
      await writeFile(join(chosen, 'After the switch.md'), 'later\n');
      await waitUntil(() => host.eval('window.__kavroHeard.length > 1'), {
        timeout: 6000,
        what: 'notes-changed for a later file',
      });
      assert.equal(await host.eval('window.__kavroHeard.length'), 2);
    },
  );
});

test('the Edit menu acts on the page, and the page keeps its own editing keys', async (t) => {
  const host = await launchHost({ prepareHome: (home) => mkdir(join(home, 'Kavro'), { recursive: true }) });
  t.after(() => host.close());
  const window = await mainWindow();
  // The page opens its note and focuses the editor first; the probe takes the focus after.
  await waitUntil(() => host.eval('!!document.activeElement?.closest(".cm-editor")'), {
    timeout: 15000,
    what: 'the editor to take the focus',
  });
  await host.synced();
  await host.afterFrames();

  await host.eval(`(() => {
    const box = document.createElement('textarea');
    box.id = 'kavro-menu-probe';
    box.value = 'select me';
    box.style.cssText = 'position:fixed;top:40px;left:40px;z-index:99999';
    document.body.append(box);
    window.__kavroKeys = [];
    box.addEventListener('keydown', (e) => { if (e.ctrlKey && e.key.length === 1) window.__kavroKeys.push(e.key); });
    box.focus();
    box.setSelectionRange(9, 9);
    return true;
  })()`);

  // Edit ▸ Select All: Undo, Redo, Cut, Copy, Paste, Select All.
  await chooseFromMenu(window, 6, 1);
  await waitUntil(
    () =>
      host.eval(`(() => { const b = document.getElementById('kavro-menu-probe');
    return document.activeElement === b && b.selectionStart === 0 && b.selectionEnd === 9; })()`),
    { timeout: 5000, what: 'Select All to select the text box' },
  );

  // Ctrl+Z and Ctrl+C go to the page, not to the menu.
  await xdo('windowfocus', '--sync', window);
  await xdo('key', 'ctrl+z', 'ctrl+c');
  await waitUntil(async () => (await host.eval('window.__kavroKeys.join(",")')) === 'z,c', {
    timeout: 5000,
    what: 'the page to receive Ctrl+Z and Ctrl+C',
  }).catch(async (e) => {
    e.message += ` (the page heard: ${await host.eval('window.__kavroKeys.join(",")')})`;
    throw e;
  });
  await host.eval('(document.getElementById("kavro-menu-probe").remove(), true)');

  // In the note editor: Edit ▸ Undo and Redo reach its own history, and so does Ctrl+Z.
  const hasTyped = () => host.eval('(document.querySelector(".cm-content")?.textContent ?? "").includes("Qx7")');
  await waitUntil(
    async () => {
      await host.eval('(document.querySelector(".cm-content").focus(), true)');
      await xdo('windowfocus', '--sync', window);
      await xdo('type', '--delay', '40', 'Qx7');
      return waitUntil(hasTyped, { timeout: 1500, what: 'typing' }).catch(() => false);
    },
    { timeout: 15000, what: 'typing into the editor' },
  );
  // The editor groups typing less than half a second apart into one undo step; the menu's Undo
  // must find this typing a step of its own, so this pause is the point and only grows under load.
  await sleep(700);
  await chooseFromMenu(window, 1, 1);
  await waitUntil(async () => !(await hasTyped()), { timeout: 5000, what: 'Edit ▸ Undo to remove the typing' });
  await chooseFromMenu(window, 2, 1);
  await waitUntil(hasTyped, { timeout: 5000, what: 'Edit ▸ Redo to bring it back' });
  // After the menu closes, focus comes back to the editor in its own time on a loaded machine.
  await waitUntil(
    async () => {
      await host.eval('(document.querySelector(".cm-content").focus(), true)');
      await xdo('windowfocus', '--sync', window);
      await xdo('key', 'ctrl+z');
      return waitUntil(async () => !(await hasTyped()), { timeout: 1500, what: 'undo' }).then(
        () => true,
        () => false,
      );
    },
    { timeout: 15000, what: 'Ctrl+Z to undo in the editor' },
  );
});

test('Quit in the Kavro menu, and its Ctrl+Q, end the host with status 0', async (t) => {
  const home = await mkdtemp(join(tmpdir(), 'kavro-home-'));
  t.after(() => rm(home, { recursive: true, force: true }));
  for (const how of ['menu', 'ctrl+q']) {
    const child = spawn(hostBinary, [], { env: { ...process.env, HOME: home }, stdio: 'ignore' });
    const exited = new Promise((ok) => child.once('exit', (code, signal) => ok({ code, signal })));
    try {
      const window = await mainWindow(child.pid);
      if (how === 'menu') {
        // The bar is filled in by the start-up step: F10 opens it once it is there.
        await waitUntil(
          () =>
            openMenuBar(window, 3000).then(
              () => true,
              () => false,
            ),
          { timeout: 20000, what: 'the menu bar' },
        );
        await xdo('key', 'Up', 'Return'); // the last item
      } else {
        // Its accelerator comes with the menu: pressed until the host ends.
        const ended = exited.then(() => true);
        await waitUntil(
          async () => {
            if (child.exitCode !== null || child.signalCode !== null) return true;
            await xdo('windowfocus', '--sync', window).catch(() => {});
            await xdo('key', 'ctrl+q').catch(() => {});
            return Promise.race([ended, new Promise((ok) => setTimeout(() => ok(false), 1000))]);
          },
          { timeout: 20000, what: 'Ctrl+Q to end the host' },
        );
      }
      const timeout = sleep(10000).then(() => ({ code: 'still running' }));
      assert.deepEqual(await Promise.race([exited, timeout]), { code: 0, signal: null }, how);
    } finally {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    }
  }
});
