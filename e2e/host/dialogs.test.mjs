// The native folder picker and save dialog, answered by a user at the keyboard.
import { test, before, after } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { chooseInFolderPicker, launchHost, waitUntil } from '../lib/host.mjs';

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();

let host;
let mainWindows;
before(async () => {
  host = await launchHost({
    async prepareHome(home) {
      await mkdir(join(home, '.config'), { recursive: true });
      await mkdir(join(home, 'Downloads'));
      await writeFile(join(home, '.config/user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    },
  });
  mainWindows = host.windows();
});
after(async () => {
  await host?.close();
});

async function focusNewWindow() {
  const picker = await waitUntil(() => host.windows().find((id) => !mainWindows.includes(id)), {
    what: 'the folder picker',
  });
  xdotool('windowfocus', '--sync', picker);
  return picker;
}

// Starts pick_workspace without waiting and returns the picker's window once it shows.
async function openPicker() {
  await host.evalAsync(`window.__pick = window.__KAVRO_HOST__.invoke('pick_workspace')
    .then((value) => ({ value }), (error) => ({ error })); done(true);`);
  return focusNewWindow();
}

// Hands out a file the way the app's exports do: an object URL behind a download link.
async function startDownload(name, text) {
  await host.eval(`(() => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([${JSON.stringify(text)}], { type: 'text/markdown' }));
    a.download = ${JSON.stringify(name)};
    a.click();
    return true;
  })()`);
  return focusNewWindow();
}

const pickAnswer = () => host.eval('window.__pick');

test('the folder picker answers with the chosen folder, which becomes the notes folder', async () => {
  const chosen = join(host.home, 'Chosen notes');
  await mkdir(chosen);
  await openPicker();
  // The window stays responsive while the picker waits for the user.
  const notes = await host.invokeHost('list_notes');
  assert.ok(Array.isArray(notes));

  await chooseInFolderPicker(chosen);
  const answer = await pickAnswer();
  assert.deepEqual(answer, { value: { notesDir: chosen, isRepo: false, remote: null } });
  assert.equal(JSON.parse(await readFile(host.settingsFile, 'utf8')).notesDir, chosen);
  await waitUntil(() => host.windows().length === mainWindows.length, { what: 'the picker to close' });
});

test('a cancelled picker resolves with null and changes nothing', async () => {
  const before = await readFile(host.settingsFile, 'utf8');
  await openPicker();
  xdotool('key', 'Escape');
  assert.deepEqual(await pickAnswer(), { value: null });
  assert.equal(await readFile(host.settingsFile, 'utf8'), before);
});

test('a file the page hands out is saved where the save dialog says', async () => {
  await startDownload('Plan ✍️.md', '# Plan\nمرحبا\n');
  xdotool('key', 'Return');
  const saved = join(host.home, 'Downloads', 'Plan ✍️.md');
  await waitUntil(() => readFile(saved, 'utf8').catch(() => ''), { what: 'the saved file' });
  assert.equal(await readFile(saved, 'utf8'), '# Plan\nمرحبا\n');
  assert.equal(await host.url(), 'kavro://localhost/app/');
  await waitUntil(() => host.windows().length === mainWindows.length, { what: 'the save dialog to close' });
});

test('cancelling the save dialog saves nothing', async () => {
  const before = await readdir(join(host.home, 'Downloads'));
  await startDownload('Cancelled.md', 'nothing');
  xdotool('key', 'Escape');
  await waitUntil(() => host.windows().length === mainWindows.length, { what: 'the save dialog to close' });
  // A download the cancel failed to stop would finish before the next one, which is saved.
  await startDownload('After.md', 'saved');
  xdotool('key', 'Return');
  const after = join(host.home, 'Downloads', 'After.md');
  await waitUntil(() => readFile(after, 'utf8').catch(() => ''), { what: 'the next download' });
  await waitUntil(() => host.windows().length === mainWindows.length, { what: 'the save dialog to close' });
  assert.deepEqual((await readdir(join(host.home, 'Downloads'))).sort(), [...before, 'After.md'].sort());
  assert.equal(await host.url(), 'kavro://localhost/app/');
});

// The page's own alert, confirm and prompt: dialogs of the window, titled with the app's name.
async function scriptDialog() {
  const id = await focusNewWindow();
  assert.equal(xdotool('getwindowname', id), 'Kavro');
  return id;
}
const closed = (id) => waitUntil(() => !host.windows().includes(id), { what: 'the dialog to close' });

test('confirm and prompt are GTK dialogs titled "Kavro" that answer the page', async () => {
  await host.evalAsync(`setTimeout(() => {
    const answers = [confirm('Move this note to the Trash?')];
    answers.push(confirm('Really?'), prompt('Word goal for this note (0 to clear):', '500'), prompt('Cancelled?', 'x'));
    alert('Done');
    window.__answers = answers;
  }, 0); done(true);`);
  const steps = [['Return'], ['Escape'], ['ctrl+a', '7', '5', '0', 'Return'], ['Escape'], ['Return']];
  for (const keys of steps) {
    const id = await scriptDialog();
    for (const key of keys) xdotool('key', key);
    await closed(id);
  }
  assert.deepEqual(await waitUntil(() => host.eval('window.__answers'), { what: 'the answers' }), [
    true,
    false,
    '750',
    null,
  ]);
});
