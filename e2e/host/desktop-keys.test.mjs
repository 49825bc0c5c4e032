// The app behaving like a Linux desktop app in its real window: Ctrl key caps, the keys only
// the window has (Ctrl+N, Ctrl+W, Ctrl+S showing the save), and the GTK theme following the app.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { launchHost, waitUntil } from '../lib/host.mjs';

let host;
before(async () => {
  host = await launchHost();
  await waitUntil(() => host.eval("!!document.querySelector('[aria-label=\"Kavro setup\"] .kavro-btn.is-primary')"), { timeout: 20000, what: 'the welcome dialog' });
  await host.click('.kavro-modal-actions .kavro-btn.is-primary');
  await waitUntil(async () => !(await host.eval("!!document.querySelector('[aria-label=\"Kavro setup\"]')")), { what: 'the welcome dialog to close' });
});
after(async () => { await host?.close(); });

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
  await waitUntil(async () => (await text('.kavro-sync')) === 'Saved to folder', { timeout: 5000, what: '"Saved to folder"' });
  const path = await host.eval("window.__KAVRO_HOST__.invoke('list_notes').then((l) => l.find((n) => n.content === 'Groceries for the week')?.path ?? null)");
  assert.ok(path, 'the note is in its file');
  assert.equal(await readFile(join(host.notesDir, path), 'utf8'), 'Groceries for the week');
  assert.deepEqual(host.windows(), windows, 'no save dialog');

  await host.press('w', 'Control');
  await waitUntil(async () => (await tabCount()) === Math.max(before, 1) || !(await openNote())?.includes('Groceries'), { what: 'the tab to close' });
  assert.notEqual(await openNote(), 'Groceries for the week');

  await host.eval("document.activeElement instanceof HTMLElement && document.activeElement.blur(), true");
  await host.press('?', 'Shift');
  await waitUntil(() => host.eval("!!document.querySelector('[aria-label=\"Keyboard shortcuts\"]')"), { what: 'the shortcuts' });
  const keys = await host.eval("[...document.querySelectorAll('[aria-label=\"Keyboard shortcuts\"] dt')].map((d) => d.textContent)");
  for (const k of ['Ctrl+K', 'Ctrl+N', 'Ctrl+W', 'Ctrl+S', 'Ctrl+J', 'Ctrl+,']) assert.ok(keys.includes(k), `${k} in ${keys.join(' ')}`);
  await host.press('Escape');
});

test('the window’s GTK theme follows the app: dark, light, then the desktop’s own', async () => {
  const prefersDark = () => host.eval("matchMedia('(prefers-color-scheme: dark)').matches");
  const setTheme = (theme) => host.eval(`window.__KAVRO_HOST__.invoke('set_window_theme', { theme: ${JSON.stringify(theme)} })`);
  const desktop = await prefersDark();
  // Through the app as a user does it: the settings' Dark choice.
  await host.eval("document.querySelector('.kavro-header button[aria-label=\"Menu\"]').click(), true");
  await host.eval("[...document.querySelectorAll('.kavro-menu-item')].find((b) => b.textContent.includes('Settings…')).click(), true");
  await waitUntil(() => host.eval("!!document.querySelector('[role=radio]')"), { what: 'the settings' });
  await host.eval("[...document.querySelectorAll('[role=radio]')].find((b) => b.textContent === 'Dark').click(), true");
  await waitUntil(prefersDark, { what: 'GTK to prefer the dark theme' });
  await setTheme('light');
  await waitUntil(async () => !(await prefersDark()), { what: 'GTK to prefer the light theme' });
  await setTheme('system');
  await waitUntil(async () => (await prefersDark()) === desktop, { what: 'the desktop’s own theme' });
});
