// What start-up prepares and keeps: the notes folder with its welcome note, website data
// across restarts, and how the host fails when it cannot run.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { chmod, mkdir, mkdtemp, readFile, rename, rm, stat, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, homeEnv, launchHost, hostBinary, waitUntil } from '../lib/host.mjs';

const welcomeFixture = fileURLToPath(new URL('../../host/core/testdata/Welcome to Kavro.md', import.meta.url));

test('a fresh home gets the notes folder with the welcome note, and the page lists it', async () => {
  const host = await launchHost();
  try {
    const written = await readFile(join(host.notesDir, 'Welcome to Kavro.md'));
    assert.deepEqual(written, await readFile(welcomeFixture));
    const notes = await host.invokeHost('list_notes');
    assert.deepEqual(
      notes.map((n) => n.path),
      ['Welcome to Kavro.md'],
    );
    assert.equal(notes[0].content, written.toString('utf8'));
    assert.ok(
      (await stat(join(host.dataDir, 'webview/data'))).isDirectory(),
      'website data lives in the host data folder',
    );
    // The welcome note opens alone: no empty note in a tab beside it.
    const tabs = () =>
      host.eval(
        "[...document.querySelectorAll('[role=tab] .kavro-tab-name')].map((t) => t.textContent).join('|') + '/' + (document.querySelector('.cm-content')?.textContent ?? '')",
      );
    const shown = await waitUntil(
      async () => {
        const t = await tabs();
        return /Welcome/.test(t) && t;
      },
      { timeout: 20000, what: 'the welcome note' },
    );
    assert.match(shown, /^\/.*Welcome/, 'no tab bar, the welcome note in the editor');
    // Once the start-up import is done, nothing opens beside it.
    await host.synced();
    await host.afterFrames();
    assert.match(await tabs(), /^\/.*Welcome/);
  } finally {
    await host.close();
  }
});

// A localStorage item and an IndexedDB record, written and read back by the page.
const putSample = (host) =>
  host.evalAsync(`
  localStorage.setItem('kavro.e2e', 'kept ✍️');
  const open = indexedDB.open('kavro-e2e', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('notes', { keyPath: 'id' });
  open.onsuccess = () => {
    const tx = open.result.transaction('notes', 'readwrite');
    tx.objectStore('notes').put({ id: 'f_1', content: 'مرحبا — hello' });
    tx.oncomplete = () => { open.result.close(); done(true); };
    tx.onerror = () => done(String(tx.error));
  };
  open.onerror = () => done(String(open.error));`);

async function assertSample(host) {
  assert.equal(await host.eval("localStorage.getItem('kavro.e2e')"), 'kept ✍️');
  const record = await host.evalAsync(`
    const open = indexedDB.open('kavro-e2e', 1);
    open.onsuccess = () => {
      const get = open.result.transaction('notes').objectStore('notes').get('f_1');
      get.onsuccess = () => done(get.result ?? null);
      get.onerror = () => done(String(get.error));
    };
    open.onerror = () => done(String(open.error));`);
  assert.deepEqual(record, { id: 'f_1', content: 'مرحبا — hello' });
}

test('IndexedDB and localStorage survive a restart of the host', async () => {
  const host = await launchHost();
  try {
    await putSample(host);
    const before = host.pid;
    await host.restart();
    assert.ok(before && host.pid && host.pid !== before, 'a new host process');
    await assertSample(host);
  } finally {
    await host.close();
  }
});

test('the folder of an earlier build is taken over once: settings and web storage come along', async () => {
  const host = await launchHost();
  try {
    await putSample(host);
    await host.endSession();
    // Lay the home out as an earlier build left it: everything in its one folder.
    const legacy = join(host.home, 'Library/Application Support/com.kavro.app');
    const elsewhere = join(host.home, 'Elsewhere');
    await mkdir(elsewhere);
    await mkdir(legacy, { recursive: true });
    await rename(join(host.dataDir, 'webview'), join(legacy, 'webview'));
    await writeFile(join(legacy, 'kavro-settings.json'), JSON.stringify({ notesDir: elsewhere }));
    await rm(dirname(host.settingsFile), { recursive: true, force: true });

    await host.openSession();
    await assertSample(host);
    assert.equal((await host.invokeHost('get_workspace')).notesDir, elsewhere);
    assert.equal(JSON.parse(await readFile(host.settingsFile, 'utf8')).notesDir, elsewhere);
    assert.ok((await stat(join(host.dataDir, 'webview/data'))).isDirectory());
    assert.ok((await stat(join(legacy, 'webview/data'))).isDirectory(), 'the old folder is left as it was');

    // From now on the new place is the one: a change there survives the next start.
    await host.evalAsync("localStorage.setItem('kavro.e2e', 'changed'); done(true)");
    await host.restart();
    assert.equal(await host.eval("localStorage.getItem('kavro.e2e')"), 'changed');
  } finally {
    await host.close();
  }
});

test('on SIGTERM the page saves as it closes, and what it saved is there after a restart', async () => {
  const host = await launchHost();
  try {
    // The notes store flushes on beforeunload: an IndexedDB write that has only just started.
    await host.evalAsync(`
      const open = indexedDB.open('kavro-e2e', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('notes', { keyPath: 'id' });
      open.onsuccess = () => {
        const db = open.result;
        window.addEventListener('beforeunload', () => {
          db.transaction('notes', 'readwrite').objectStore('notes').put({ id: 'last', content: 'typed just before closing' });
        });
        done(true);
      };`);
    process.kill(host.pid, 'SIGTERM');
    await host.reopen();
    const record = await host.evalAsync(`
      const open = indexedDB.open('kavro-e2e', 1);
      open.onsuccess = () => {
        const get = open.result.transaction('notes').objectStore('notes').get('last');
        get.onsuccess = () => done(get.result ?? null);
      };`);
    assert.deepEqual(record, { id: 'last', content: 'typed just before closing' });
  } finally {
    await host.close();
  }
});

test('a notes folder that cannot be created does not stop start-up', async () => {
  let blocked;
  const host = await launchHost({
    async prepareHome(home) {
      // A file where a folder should be: creating the notes folder below it fails.
      await writeFile(join(home, 'blocker'), 'not a folder');
      blocked = join(home, 'blocker/notes');
      await mkdir(join(home, '.config/kavro'), { recursive: true });
      await writeFile(join(home, '.config/kavro/kavro-settings.json'), JSON.stringify({ notesDir: blocked }));
    },
  });
  try {
    assert.equal(await host.title(), 'Kavro — Minimalist Markdown Editor');
    const workspace = await host.invokeHost('get_workspace');
    assert.equal(workspace.notesDir, blocked);
    await assert.rejects(stat(blocked));
  } finally {
    await host.close();
  }
});

test('closing the window quits the host with status 0', async () => {
  const home = await mkdtemp(join(tmpdir(), 'kavro-home-'));
  try {
    // The driver only knows its child; a wrapper in between keeps the host's exit status.
    const wrapper = join(home, 'kavro-and-status');
    await writeFile(wrapper, `#!/bin/sh\n"${hostBinary}" "$@"\necho $? > "${home}/exit-status"\n`);
    await chmod(wrapper, 0o755);
    const host = await launchHost({ home, binary: wrapper });
    await host.close();
    assert.equal((await readFile(join(home, 'exit-status'), 'utf8')).trim(), '0');
  } finally {
    await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
});

test('without a display the host says why on stderr and exits with 101', () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(hostBinary, [], { env, encoding: 'utf8', timeout: 20000 });
  assert.equal(run.status, 101, `stdout: ${run.stdout}\nstderr: ${run.stderr}`);
  assert.match(run.stderr, /error while running Kavro: cannot open the display/);
});

const listening = (port) =>
  new Promise((ok) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      ok(true);
    });
    socket.once('error', () => ok(false));
  });

// The host started as a user starts it (no driver), on a fresh home, until its window shows.
// Variables given as undefined are removed.
async function withBareHost(extra, use) {
  const home = await mkdtemp(join(tmpdir(), 'kavro-home-'));
  const env = { ...homeEnv(home), ...extra };
  for (const [name, value] of Object.entries(env)) if (value === undefined) delete env[name];
  const child = spawn(hostBinary, [], { env, stdio: 'ignore' });
  const exited = new Promise((ok) => child.once('exit', ok));
  try {
    spawnSync('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(child.pid)], { timeout: 20000 });
    await use(child, home);
  } finally {
    child.kill('SIGTERM');
    await exited;
    await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

test('an inherited inspector address opens a port only for test automation', async () => {
  for (const [automation, expected] of [
    [undefined, false],
    ['1', true],
  ]) {
    const port = await freePort();
    await withBareHost({ WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${port}`, KAVRO_AUTOMATION: automation }, async () => {
      assert.equal(await listening(port), expected, `KAVRO_AUTOMATION=${automation ?? '(unset)'}`);
    });
  }
});

const webProcesses = (pid) => {
  const run = spawnSync('ps', ['-o', 'pid=,comm=', '--ppid', String(pid)], { encoding: 'utf8' });
  return run.stdout
    .split('\n')
    .filter((l) => /WebKitWebProces/.test(l))
    .map((l) => Number(l.trim().split(/\s+/)[0]));
};

test('a crashed page is loaded again in a new web process', async () => {
  await withBareHost({}, async (child, home) => {
    // Only a page that runs can crash as a user's does. WebKit aborts the whole host when a web
    // process dies before it has told its pid, so the kill waits until the page has stored something.
    const pageStorage = join(home, '.local/share/kavro/webview/data/localstorage/kavro_localhost_0.localstorage');
    await waitUntil(() => stat(pageStorage).then(Boolean, () => false), { timeout: 30000, what: 'the page to run' });
    const [first] = await waitUntil(() => webProcesses(child.pid).length && webProcesses(child.pid), {
      what: 'the web process',
    });
    process.kill(first, 'SIGKILL');
    // A loaded machine can take a while to notice the crash and start the next process.
    const [next] = await waitUntil(
      () => {
        const now = webProcesses(child.pid).filter((pid) => pid !== first);
        return now.length && now;
      },
      { what: 'a new web process for the page', timeout: 30000 },
    );
    assert.notEqual(next, first);
    assert.equal(child.exitCode, null, 'the host keeps running');
  });
});
