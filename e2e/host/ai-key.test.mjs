// The AI key in the real window: with a Secret Service on the session bus (gnome-keyring-daemon)
// it is kept in the keyring and never in the page's storage or a backup; without one the AI
// settings say so and the key stays in the page's storage. Each case runs on a bus of its own,
// so nothing of the machine's own desktop session is touched.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtemp, mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { waitUntil, withHost } from '../lib/host.mjs';

const run = promisify(execFile);
const CTRL = '\uE009';

/** A session bus of our own, with no services to activate. */
async function privateBus(dir) {
  const config = join(dir, 'bus.conf');
  await writeFile(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=${dir}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>`,
  );
  const daemon = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await new Promise((ok, fail) => {
    let out = '';
    daemon.stdout.on('data', (c) => {
      out += c;
      if (out.includes('\n')) ok(out.trim());
    });
    daemon.once('exit', (code) => fail(new Error(`dbus-daemon exited with ${code}`)));
  });
  return { address, stop: () => daemon.kill() };
}

/** gnome-keyring-daemon on `bus`, its login keyring created and unlocked, files kept in `dir`. */
async function startKeyring(bus, dir) {
  const env = {
    ...process.env,
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    XDG_DATA_HOME: join(dir, 'data'),
    XDG_RUNTIME_DIR: join(dir, 'run'),
  };
  await mkdir(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const daemon = spawn('gnome-keyring-daemon', ['--unlock', '--components=secrets', '--foreground'], {
    env,
    stdio: ['pipe', 'ignore', 'inherit'],
  });
  daemon.stdin.end('kavro-test-password');
  try {
    await waitUntil(
      async () => {
        const { stdout } = await run(
          'dbus-send',
          [
            '--session',
            '--print-reply',
            '--dest=org.freedesktop.DBus',
            '/org/freedesktop/DBus',
            'org.freedesktop.DBus.NameHasOwner',
            'string:org.freedesktop.secrets',
          ],
          { env },
        );
        return stdout.includes('boolean true');
      },
      { what: 'the Secret Service on the bus' },
    );
  } catch (e) {
    daemon.kill();
    throw e;
  }
  return {
    lookup: async () =>
      (await run('secret-tool', ['lookup', 'purpose', 'ai-provider-key'], { env }).catch(() => ({ stdout: '' })))
        .stdout,
    stop: () => daemon.kill(),
  };
}

/** Every file below `dir`, read whole. */
async function filesBelow(dir) {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true, recursive: true })) {
    if (entry.isFile())
      out.push(await readFile(join(entry.parentPath ?? entry.path, entry.name)).catch(() => Buffer.alloc(0)));
  }
  return out;
}

/** Whether the page's storage on disk holds `text`, as the engine may write it (8-bit or UTF-16). */
async function storageHolds(host, text) {
  const forms = [Buffer.from(text, 'latin1'), Buffer.from(text, 'utf16le')];
  return (await filesBelow(join(host.dataDir, 'webview'))).some((b) => forms.some((f) => b.includes(f)));
}

const text = (host, css) => host.eval(`document.querySelector(${JSON.stringify(css)})?.textContent ?? null`);
const clickText = (host, css, label) =>
  host.eval(
    `[...document.querySelectorAll(${JSON.stringify(css)})].find((b) => b.textContent === ${JSON.stringify(label)}).click()`,
  );

async function chord(host, ...keys) {
  const actions = [
    ...keys.map((value) => ({ type: 'keyDown', value })),
    ...[...keys].reverse().map((value) => ({ type: 'keyUp', value })),
  ];
  await host.session('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await host.session('DELETE', '/actions');
}

async function openAiSettings(host) {
  await host.click('.cm-content');
  await chord(host, CTRL, 'k');
  await waitUntil(() => host.eval(`!!document.querySelector('.kavro-palette-input')`), { what: 'the command palette' });
  await host.type('AI settings', '.kavro-palette-input');
  await clickText(host, '.kavro-palette-row > span:first-child', 'AI settings');
  await waitUntil(() => text(host, '[aria-label="AI settings"] .kavro-ai-hint'), { what: 'the AI settings' });
}

async function saveKey(host, key) {
  await openAiSettings(host);
  await host.type(key, '[aria-label="AI settings"] input[type=password]');
  await clickText(host, '[aria-label="AI settings"] .kavro-btn', 'Save');
  await waitUntil(async () => (await text(host, '[aria-label="AI settings"]')) === null, {
    what: 'the AI settings to close',
  });
}

/** The text of the backup the app hands out, caught before it becomes a download. */
async function backupText(host) {
  await host.eval(`(() => {
    window.__kavroBlobs = [];
    const make = URL.createObjectURL;
    URL.createObjectURL = (blob) => (window.__kavroBlobs.push(blob), make.call(URL, blob));
    HTMLAnchorElement.prototype.click = () => {};
    return true;
  })()`);
  await chord(host, CTRL, 'k');
  await host.type('Back up everything', '.kavro-palette-input');
  await clickText(host, '.kavro-palette-row > span:first-child', 'Back up everything (JSON)');
  await waitUntil(() => host.eval('window.__kavroBlobs.length > 0'), { what: 'the backup' });
  return host.eval('window.__kavroBlobs[0].text()');
}

/** A host on `env` past its welcome dialog. */
function withAppHost(env, fn) {
  return withHost(
    async (host) => {
      await waitUntil(() => text(host, '[aria-label="Kavro setup"] h2'), {
        timeout: 20000,
        what: 'the welcome dialog',
      });
      await clickText(host, '.kavro-modal-actions .kavro-btn', 'Start writing');
      await fn(host);
    },
    { env, prepareHome: (home) => mkdir(join(home, 'Kavro'), { recursive: true }) },
  );
}

async function inTemp(fn) {
  const dir = await mkdtemp(join(tmpdir(), 'kavro-bus-'));
  const bus = await privateBus(dir);
  try {
    await fn(bus, dir);
  } finally {
    bus.stop();
    await rm(dir, { recursive: true, force: true });
  }
}

test('with a Secret Service running, the key is kept in the keyring, never in the page’s storage or a backup', () =>
  inTemp(async (bus, dir) => {
    const keyring = await startKeyring(bus, dir);
    const key = 'sk-kavro-KeyringOnly-7q2';
    try {
      await withAppHost({ DBUS_SESSION_BUS_ADDRESS: bus.address }, async (host) => {
        await saveKey(host, key);
        assert.equal(await keyring.lookup(), key);
        // The page asks the host for it when a request starts.
        assert.equal(await host.invokeHost('get_ai_key'), key);
        // The settings reached the disk (they say the key is in the keyring), the key did not.
        await waitUntil(() => storageHolds(host, 'keyInKeyring'), { what: 'the settings on disk' });
        assert.equal(await storageHolds(host, key), false);
        const backup = await backupText(host);
        assert.equal(backup.includes(key), false);
        assert.equal(JSON.parse(backup).settings.ai.apiKey, '');

        await host.restart();
        await openAiSettings(host);
        // The dialog asks the keyring as it opens; the line says where the key is once it answered.
        await waitUntil(
          async () =>
            (await text(host, '[aria-label="AI settings"] .kavro-ai-keyline span')) ===
            'A key is saved in the system keyring.',
          { what: 'the saved-key line' },
        );
        assert.equal(
          await host.eval(`document.querySelector('[aria-label="AI settings"] input[type=password]').value`),
          '',
        );
      });
    } finally {
      keyring.stop();
    }
  }));

test('without a keyring service, the AI settings say so and the key stays in the page’s storage', () =>
  inTemp(async (bus) => {
    const key = 'sk-kavro-PageStorage-4k9';
    await withAppHost({ DBUS_SESSION_BUS_ADDRESS: bus.address }, async (host) => {
      await openAiSettings(host);
      await waitUntil(() => text(host, '[aria-label="AI settings"] .kavro-ai-warning'), {
        what: 'the keyring warning',
      });
      assert.match(
        await text(host, '[aria-label="AI settings"] .kavro-ai-warning'),
        /^No system keyring is running, so your key is kept in Kavro’s own storage/,
      );
      await clickText(host, '[aria-label="AI settings"] .kavro-btn', 'Cancel');
      await saveKey(host, key);
      await waitUntil(() => storageHolds(host, key), { what: 'the key in the page’s storage' });
      await assert.rejects(host.invokeHost('get_ai_key'), /The system keyring could not be reached/);
    });
  }));
