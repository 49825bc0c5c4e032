// The application's own views in the real host window: the sync pill while a note is
// written to its file, and the settings dialog's workspace and git lines.
import { test, before, after } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, readFile, readdir, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { launchHost, waitUntil } from '../lib/host.mjs';

let host;
before(async () => {
  host = await launchHost({ prepareHome: (home) => mkdir(join(home, 'Kavro'), { recursive: true }) });
});
after(async () => {
  await host?.close();
});

const text = (css) => host.eval(`document.querySelector(${JSON.stringify(css)})?.textContent ?? null`);
const gitLine = () =>
  waitUntil(
    async () => {
      const line = await text('.kavro-path-git');
      return line && (await text('.kavro-path-main')) !== 'Loading…' ? line : null;
    },
    { what: 'the workspace to load' },
  );

test('the welcome dialog shows the notes folder in short form with its git line; linking a remote shows it', async () => {
  await waitUntil(() => text('[aria-label="Kavro setup"] h2'), { timeout: 20000, what: 'the welcome dialog' });
  assert.equal(await text('[aria-label="Kavro setup"] h2'), 'Welcome to Kavro');
  assert.equal(await gitLine(), 'Not a Git repo');
  const parts = host.notesDir.split('/').filter(Boolean);
  assert.equal(await text('.kavro-path-main'), `…/${parts.slice(-2).join('/')}`);
  assert.equal(await host.eval(`document.querySelector('.kavro-path-main').title`), host.notesDir);
  await host.click('.kavro-modal-actions .kavro-btn.is-primary');
  await waitUntil(async () => (await text('[aria-label="Kavro setup"]')) === null, {
    what: 'the welcome dialog to close',
  });

  execFileSync('git', ['init', '-q'], { cwd: host.notesDir });
  await host.click('.kavro-header button[aria-label="Menu"]');
  await host.eval(
    `[...document.querySelectorAll('.kavro-menu-item')].find((b) => b.textContent.includes('Settings…')).click()`,
  );
  await waitUntil(async () => (await text('[aria-label="Kavro setup"] h2')) === 'Settings', {
    what: 'the settings dialog',
  });
  assert.equal(await gitLine(), 'Git repo · not linked to GitHub');

  const remote = 'https://github.com/you/notes.git';
  await host.type(remote, '.kavro-modal input[aria-label="Repository address"]');
  await host.eval(
    `[...document.querySelectorAll('.kavro-modal .kavro-btn')].find((b) => b.textContent === 'Connect').click()`,
  );
  await waitUntil(async () => (await text('.kavro-note-line')) === 'Connected to GitHub.', {
    what: 'the connect answer',
  });
  assert.equal(await text('.kavro-path-git'), `Git · ${remote}`);
  assert.equal(
    execFileSync('git', ['remote', 'get-url', 'origin'], { cwd: host.notesDir, encoding: 'utf8' }).trim(),
    remote,
  );
  assert.equal(
    await host.eval(`!!document.querySelector('input[aria-label="Repository address"]')`),
    false,
    'no address field once linked',
  );
  await host.eval(
    `[...document.querySelectorAll('.kavro-modal .kavro-btn')].find((b) => b.textContent === 'Done').click()`,
  );
});

test('writing a new note shows "Saving…" then "Saved to folder", and its file appears', async () => {
  // Record every label the pill shows, with its tooltip, so a short "Saving…" is not missed
  // between polls and "Saved to folder" is read while it shows.
  await host.eval(`(() => {
    window.__kavroPill = [];
    window.__kavroPillTitle = {};
    const seen = () => {
      const pill = document.querySelector('.kavro-sync');
      const t = pill?.textContent;
      if (t && window.__kavroPill[window.__kavroPill.length - 1] !== t) window.__kavroPill.push(t);
      if (t) window.__kavroPillTitle[t] = pill.title;
    };
    new MutationObserver(seen).observe(document.body, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
      attributeFilter: ['title'],
    });
    seen();
    return true;
  })()`);
  await host.click('.kavro-header button[aria-label="Menu"]');
  await host.eval(
    `[...document.querySelectorAll('.kavro-menu-item')].find((b) => b.textContent.includes('New file')).click()`,
  );
  await waitUntil(() => host.eval(`document.querySelector('.kavro-empty-hint') !== null`), {
    what: 'an empty new note',
  });
  await host.type('Window note\uE007written in the real window', '.cm-content');
  // The file is named when the first letter is typed; look for it by its text.
  const expected = 'Window note\nwritten in the real window';
  const written = async () => {
    for (const name of await readdir(host.notesDir)) {
      if (name.endsWith('.md') && (await readFile(join(host.notesDir, name), 'utf8')) === expected) return name;
    }
    return null;
  };
  const name = await waitUntil(written, { timeout: 15000, what: 'the new note to be written to a file' });
  assert.notEqual(name, 'Welcome to Kavro.md');
  await waitUntil(
    async () =>
      (await text('.kavro-sync')) === 'Saved to folder' ||
      (await host.eval('window.__kavroPill.includes("Saved to folder")')),
    { what: 'the pill to say Saved to folder' },
  );
  const labels = await host.eval('window.__kavroPill');
  const saving = labels.indexOf('Saving…');
  assert.ok(saving >= 0 && labels.indexOf('Saved to folder') > saving, labels.join(' → '));
  assert.equal(
    await host.eval(`window.__kavroPillTitle['Saved to folder']`),
    'Saved to your notes folder. Your AI re-indexes it within about a second.',
  );
  await waitUntil(async () => (await text('.kavro-sync')) === 'Synced', { what: 'the pill to settle on Synced' });
});

test('a folder made in the library is a folder in the notes folder', async () => {
  await host.press('\\', 'Control');
  // The panel slides in. A press aimed at a button mid-slide lands after it has moved on: on the
  // backdrop (which closes the panel) or on the button beside it. A user clicks what has come to rest.
  await waitUntil(
    () =>
      host.eval(`(() => {
        const panel = document.querySelector('.kavro-lib.is-panel');
        return !!panel && panel.getAnimations().every((a) => a.playState === 'finished');
      })()`),
    { what: 'the library panel to come to rest' },
  );
  await host.click('.kavro-lib button[aria-label="New folder"]');
  const input = '.kavro-lib input[placeholder="Folder name…"]';
  await waitUntil(() => host.eval(`!!document.querySelector(${JSON.stringify(input)})`), {
    what: 'the folder name field',
  });
  await host.type('Projects 2027\uE007', input);
  const made = () =>
    stat(join(host.notesDir, 'Projects 2027')).then(
      (s) => s.isDirectory(),
      () => false,
    );
  await waitUntil(made, { timeout: 10000, what: 'the folder to be made on disk' });
  await host.press('Escape');
});

test('Ctrl+J asks the notes folder through the search server and opens the passage’s note', async () => {
  await mkdir(join(host.notesDir, 'Trips'), { recursive: true });
  await writeFile(
    join(host.notesDir, 'Trips/Lisbon.md'),
    '# Lisbon\n\n## Food\n\nPastéis de nata near the tram stop.\n',
  );
  // The watcher brings the file into the library, quietly, before we ask for it.
  await waitUntil(
    () =>
      host.eval(
        `[...document.querySelectorAll('.kavro-notice')].some((n) => n.textContent.includes('new note from the folder'))`,
      ),
    { timeout: 15000, what: 'the new file to join the library' },
  );
  await host.eval(
    `(window.dispatchEvent(new KeyboardEvent('keydown', { key: 'j', ctrlKey: true, bubbles: true, cancelable: true })), true)`,
  );
  const input = '[aria-label="Ask your notes"] input';
  await waitUntil(() => host.eval(`!!document.querySelector(${JSON.stringify(input)})`), { what: 'the ask dialog' });
  await host.type('nata tram\uE007', input);
  await waitUntil(() => text('.kavro-ask-count'), { timeout: 15000, what: 'search hits' });
  assert.equal(await text('.kavro-hit-title'), 'Lisbon › Food');
  assert.equal(await text('.kavro-hit-snippet'), 'Pastéis de nata near the tram stop.');
  await host.click('.kavro-hit');
  await waitUntil(async () => (await text('[role=tab][aria-selected=true] .kavro-tab-name')) === 'Lisbon', {
    what: 'the hit’s note to open',
  });
  assert.equal(await host.eval(`!!document.querySelector('[aria-label="Ask your notes"]')`), false);
});
