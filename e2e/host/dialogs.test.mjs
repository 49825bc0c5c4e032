// The native folder picker, answered by a user at the keyboard, while other calls go on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { launchHost, waitUntil } from '../lib/host.mjs';

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
const visibleWindows = () => { try { return xdotool('search', '--onlyvisible', '--name', '.').split('\n'); } catch { return []; } };

let host;
let mainWindows;
before(async () => {
  host = await launchHost();
  mainWindows = visibleWindows();
});
after(async () => { await host?.close(); });

// Starts pick_workspace without waiting and returns the picker's window once it shows.
async function openPicker() {
  await host.evalAsync(`window.__pick = window.__KAVRO_HOST__.invoke('pick_workspace')
    .then((value) => ({ value }), (error) => ({ error })); done(true);`);
  const picker = await waitUntil(() => visibleWindows().find((id) => !mainWindows.includes(id)), { what: 'the folder picker' });
  xdotool('windowfocus', '--sync', picker);
  return picker;
}

const pickAnswer = () => host.eval('window.__pick');

test('the folder picker answers with the chosen folder, which becomes the notes folder', async () => {
  const chosen = join(host.home, 'Chosen notes');
  await mkdir(chosen);
  await openPicker();
  // The window stays responsive while the picker waits for the user.
  const notes = await host.invokeHost('list_notes');
  assert.ok(Array.isArray(notes));

  // A typed "/" opens the location entry with that "/" in it; give it a moment first.
  xdotool('type', '/');
  await new Promise((ok) => setTimeout(ok, 400));
  xdotool('type', '--delay', '15', `${chosen.slice(1)}/`);
  xdotool('key', 'Return');
  const answer = await pickAnswer();
  assert.deepEqual(answer, { value: { notesDir: chosen, isRepo: false, remote: null } });
  assert.equal(JSON.parse(await readFile(host.settingsFile, 'utf8')).notesDir, chosen);
  await waitUntil(() => visibleWindows().length === mainWindows.length, { what: 'the picker to close' });
});

test('a cancelled picker resolves with null and changes nothing', async () => {
  const before = await readFile(host.settingsFile, 'utf8');
  await openPicker();
  xdotool('key', 'Escape');
  assert.deepEqual(await pickAnswer(), { value: null });
  assert.equal(await readFile(host.settingsFile, 'utf8'), before);
});
