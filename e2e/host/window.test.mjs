// The host window as a user gets it: the embedded app page, the bridge, host events, and
// links that leave the app.
import { test, before, after } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { launchHost, waitUntil, appUrl } from '../lib/host.mjs';

// A stand-in for the user's browser: records every address handed to it.
async function installRecordingBrowser(home) {
  const apps = join(home, '.local/share/applications');
  await mkdir(apps, { recursive: true });
  await mkdir(join(home, '.config'), { recursive: true });
  const recorder = join(home, 'record-link');
  // It also notes the settings the host makes for its web processes, which must not reach it.
  await writeFile(
    recorder,
    `#!/bin/sh\nprintf '%s\\n' "$1" >> "${join(home, 'opened-links')}"\n` +
      `printf '%s %s\\n' "\${MALLOC_ARENA_MAX-unset}" "\${WEBKIT_SKIA_ENABLE_CPU_RENDERING-unset}" >> "${join(home, 'browser-env')}"\n`,
  );
  await chmod(recorder, 0o755);
  await writeFile(
    join(apps, 'kavro-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${recorder} %u\nNoDisplay=true\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n',
  );
  await writeFile(
    join(home, '.config/mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=kavro-test-browser.desktop\nx-scheme-handler/https=kavro-test-browser.desktop\n',
  );
}

const openedLinks = (host) =>
  readFile(join(host.home, 'opened-links'), 'utf8').then(
    (t) => t.split('\n').filter(Boolean),
    () => [],
  );

let host;
before(async () => {
  host = await launchHost({ prepareHome: installRecordingBrowser });
});
after(async () => {
  await host?.close();
});

test('the window opens on the embedded app page', async () => {
  assert.equal(await host.url(), appUrl);
  assert.equal(await host.title(), 'Kavro — Minimalist Markdown Editor');
  assert.equal(await host.eval("document.querySelector('#root').childElementCount > 0"), true);
  // Served from memory with real types; unknown paths are 404s, not the page.
  assert.deepEqual(
    await host.eval(`Promise.all(['/app/', '/app/no-such-file.js', '/_host/event.js'].map((p) =>
    fetch(p).then((r) => [r.status, r.headers.get('content-type')])))`),
    [
      [200, 'text/html; charset=utf-8'],
      [404, 'text/plain; charset=utf-8'],
      [200, 'text/javascript; charset=utf-8'],
    ],
  );
  assert.match(
    await host.eval("fetch('/app/').then((r) => r.headers.get('content-security-policy'))"),
    /frame-src 'none'/,
  );
  // A secure context with the storage estimate the settings show.
  assert.equal(await host.eval('window.isSecureContext'), true);
  assert.equal(
    await host.eval(
      "navigator.storage.estimate().then((e) => typeof e.quota === 'number' && typeof e.usage === 'number')",
    ),
    true,
  );

  const ids = host.windows();
  assert.equal(ids.length, 1, 'one window');
  assert.equal(execFileSync('xdotool', ['getwindowname', ids[0]], { encoding: 'utf8' }).trim(), 'Kavro');
  const geometry = execFileSync('xdotool', ['getwindowgeometry', ids[0]], { encoding: 'utf8' });
  assert.match(geometry, /Geometry: 1100x760/);
  const icon = execFileSync('xprop', ['-id', ids[0], '_NET_WM_ICON'], { encoding: 'latin1', maxBuffer: 1 << 24 });
  assert.match(icon.slice(0, 200), /Icon \(128 x 128\)/, 'the window carries the app icon');
});

test('the bridge round-trips commands and rejects with the plain text', async () => {
  const notes = await host.invokeHost('list_notes');
  assert.ok(Array.isArray(notes));
  assert.ok(
    notes.some((n) => n.path === 'Welcome to Kavro.md'),
    JSON.stringify(notes),
  );

  const rejection = await host.evalAsync(
    "window.__KAVRO_HOST__.invoke('no_such_command', {}).then(() => done('resolved'), (e) => done([typeof e, e]))",
  );
  assert.deepEqual(rejection, ['string', 'Unknown command: no_such_command']);

  // Calls overlap: each gets its own answer.
  const many = await host.eval(
    "Promise.all(Array.from({ length: 8 }, () => window.__KAVRO_HOST__.invoke('get_workspace')))",
  );
  assert.equal(many.length, 8);
  assert.ok(
    many.every((w) => w.notesDir === host.notesDir),
    JSON.stringify(many[0]),
  );

  // The object cannot be swapped by a page script.
  assert.equal(
    await host.eval(
      '(() => { try { window.__KAVRO_HOST__ = null; } catch {} return typeof window.__KAVRO_HOST__.invoke; })()',
    ),
    'function',
  );
});

test('the page can write and read the clipboard', async () => {
  const text = 'copied ✍️ ' + Date.now();
  assert.equal(
    await host.eval(
      `navigator.clipboard.writeText(${JSON.stringify(text)}).then(() => navigator.clipboard.readText())`,
    ),
    text,
  );
});

test('quick capture brings the window forward and tells every listener, once per press', async () => {
  await host.evalAsync(`
    window.__captures = { bridge: 0, module: 0 };
    Promise.all([
      window.__KAVRO_HOST__.event.listen('quick-capture', () => { window.__captures.bridge += 1; }),
      import('/_host/event.js').then((m) => m.listen('quick-capture', () => { window.__captures.module += 1; })),
    ]).then(([offBridge]) => { window.__offBridge = offBridge; done(true); });`);
  const press = () => execFileSync('xdotool', ['key', 'shift+super+k']);
  press();
  await waitUntil(() => host.eval('window.__captures.bridge === 1 && window.__captures.module === 1'), {
    what: 'one quick-capture event',
  });
  press();
  await waitUntil(() => host.eval('window.__captures.module === 2'), { what: 'a second quick-capture event' });
  assert.equal(await host.eval('window.__captures.bridge'), 2);

  await host.eval('window.__offBridge()');
  press();
  await waitUntil(() => host.eval('window.__captures.module === 3'), { what: 'a third quick-capture event' });
  assert.equal(await host.eval('window.__captures.bridge'), 2, 'an unlistened handler hears nothing');
});

test('addresses outside the app open in the browser, never in the window', async () => {
  await host.eval(`(() => {
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;top:0;left:0;z-index:2147483647;background:#fff;padding:8px';
    document.body.append(box);
    for (const [id, href, target] of [['plain', 'http://127.0.0.1:49151/plain', ''], ['blank', 'https://127.0.0.1:49151/blank', '_blank'],
        ['file', 'file:///etc/hostname', '']]) {
      const a = document.createElement('a');
      a.id = id; a.href = href; a.textContent = id; a.style.display = 'block';
      if (target) a.target = target;
      box.append(a);
    }
    return true;
  })()`);
  await host.click('#plain');
  await host.click('#blank');
  await host.click('#file');
  await waitUntil(async () => (await openedLinks(host)).length >= 2, { what: 'the links to reach the browser' });
  assert.equal(await host.url(), appUrl);
  assert.equal(await host.eval('location.href'), appUrl);

  // Frames never load, even the app's own page.
  await host.eval(`(() => {
    window.__frameRefused = false;
    document.addEventListener('securitypolicyviolation', (e) => { if (e.violatedDirective === 'frame-src') window.__frameRefused = true; });
    const f = document.createElement('iframe'); f.id = 'sub'; f.src = '${appUrl}'; document.body.append(f); return true;
  })()`);
  await waitUntil(() => host.eval('window.__frameRefused'), { what: "the page's policy to refuse the frame" });
  assert.equal(
    (await host.eval(
      "(() => { try { return document.getElementById('sub').contentDocument?.querySelector('#root') ? 'loaded' : 'empty'; } catch { return 'blocked'; } })()",
    )) !== 'loaded',
    true,
  );

  assert.deepEqual((await openedLinks(host)).sort(), ['http://127.0.0.1:49151/plain', 'https://127.0.0.1:49151/blank']);
  assert.deepEqual((await readFile(join(host.home, 'browser-env'), 'utf8')).trim().split('\n'), [
    'unset unset',
    'unset unset',
  ]);
  assert.equal(await host.url(), appUrl);
  await host.eval("(document.getElementById('sub').remove(), true)");
});

test('links to other addresses of the app are refused, and a link into the app never reloads it', async () => {
  await host.eval('(window.__stayed = true)');
  await host.eval(`(() => {
    const box = document.createElement('div');
    box.id = 'inner-links';
    box.style.cssText = 'position:fixed;top:0;left:0;z-index:2147483647;background:#fff;padding:8px';
    document.body.append(box);
    for (const [id, href] of [['assets', '/app/assets/'], ['missing', 'no-such-page'], ['icon', '${appUrl}icon.svg'],
        ['share', '?#s=u.H4sIAAAAAAAAA8tIzcnJBwCGphA2BQAAAA'], ['after', 'http://127.0.0.1:49151/after']]) {
      const a = document.createElement('a');
      a.id = id; a.href = href; a.textContent = id; a.style.display = 'block';
      box.append(a);
    }
    return true;
  })()`);
  for (const id of ['#assets', '#missing', '#icon', '#share', '#after']) await host.click(id);
  // Links are decided in order: once the last one, to another address, reached the browser,
  // the ones before it were decided too.
  await waitUntil(async () => (await openedLinks(host)).includes('http://127.0.0.1:49151/after'), {
    what: 'the last link to reach the browser',
  });
  assert.equal(await host.url(), appUrl);
  assert.equal(await host.eval('window.__stayed === true'), true, 'the page was loaded again');
  assert.deepEqual(
    (await openedLinks(host)).filter((l) => !l.includes('49151')),
    [],
    'nothing of the app goes to the browser',
  );
  await host.eval("(document.getElementById('inner-links').remove(), true)");
});

test('a sub-frame is never answered, neither through its own handler nor through the top frame', async () => {
  const written = join(host.notesDir, 'framed.md');
  const outcome = await host.eval(`(async () => {
    const f = document.createElement('iframe');
    f.id = 'blank-frame';
    document.body.append(f);
    const win = f.contentWindow;
    const message = JSON.stringify({ command: 'write_note', args: { path: 'framed.md', content: 'from a frame' } });
    const own = win.webkit && win.webkit.messageHandlers && win.webkit.messageHandlers.kavro
      ? await win.webkit.messageHandlers.kavro.postMessage(message).then((r) => r, (e) => 'rejected: ' + e) : 'no handler';
    const borrowed = await win.parent.__KAVRO_HOST__.invoke('write_note', { path: 'framed.md', content: 'borrowed' })
      .then(() => 'answered', (e) => e);
    f.remove();
    return { own: String(own), borrowed, inFrame: typeof win.__KAVRO_HOST__ };
  })()`);
  assert.deepEqual(JSON.parse(outcome.own), { ok: false, error: 'The host answers only the app’s own page.' });
  assert.equal(outcome.borrowed, 'The host answers only the app’s own page.');
  assert.equal(outcome.inFrame, 'undefined');
  assert.equal(await readFile(written, 'utf8').catch(() => 'absent'), 'absent');
  // With the frame gone the app's own calls work again.
  assert.ok(Array.isArray(await host.invokeHost('list_notes')));
});
