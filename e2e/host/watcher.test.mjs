// The folder watcher in the real host window: files changed by other programs reach the
// page as "notes-changed", one per burst; a folder switch is noticed at the next quiet check.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, writeFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { launchHost, waitUntil } from '../lib/host.mjs';

// Records every "notes-changed" the page hears, with the time it arrived.
const listen = `(() => {
  window.__kavroHeard = [];
  return window.__KAVRO_HOST__.event
    .listen('notes-changed', (e) => window.__kavroHeard.push({ at: Date.now(), payload: e && 'payload' in e ? e.payload : e }))
    .then(() => true);
})()`;
const heard = (host) => host.eval('window.__kavroHeard.length');

// Waits until the page has heard nothing for `quiet` ms, so start-up writes are behind us.
async function settle(host, quiet = 1500) {
  let last = await heard(host);
  let since = Date.now();
  await waitUntil(
    async () => {
      const now = await heard(host);
      if (now !== last) {
        last = now;
        since = Date.now();
      }
      return Date.now() - since >= quiet;
    },
    { timeout: 20000, interval: 100, what: 'the notes folder to fall quiet' },
  );
  return last;
}

test('another program writing notes gives one notes-changed per burst, then the new folder after a switch', async (t) => {
  const elsewhere = await mkdtemp(join(tmpdir(), 'kavro-elsewhere-'));
  t.after(() => rm(elsewhere, { recursive: true, force: true }));
  const host = await launchHost({ prepareHome: (home) => mkdir(join(home, 'Kavro'), { recursive: true }) });
  t.after(() => host.close());
  assert.equal(await host.eval(listen), true);
  const before = await settle(host);

  // One save in several writes, the way an editor saves.
  const written = Date.now();
  await writeFile(join(host.notesDir, 'From another program.md'), '# Hello\n');
  await writeFile(join(host.notesDir, 'From another program.md'), '# Hello\n\nmore\n', { flag: 'a' });
  await waitUntil(async () => (await heard(host)) > before, { timeout: 5000, what: 'notes-changed' });
  // Events come one after another: once a later save is heard, a second event for this one
  // would have come before it.
  await writeFile(join(host.notesDir, 'Later.md'), 'later\n');
  await waitUntil(async () => (await heard(host)) > before + 1, {
    timeout: 5000,
    what: 'notes-changed for a later save',
  });
  const events = await host.eval('window.__kavroHeard');
  assert.equal(events.length - before, 2, `one event for each save, got ${JSON.stringify(events)}`);
  const delay = events[before].at - written;
  assert.ok(delay >= 200 && delay < 1500, `event ${delay} ms after the save`);
  assert.equal(events[before].payload ?? null, null);
  const saved = before + 2;

  // Move the notes folder the way the menu and the settings dialog do: through the settings file.
  await mkdir(dirname(host.settingsFile), { recursive: true });
  await writeFile(host.settingsFile, JSON.stringify({ notesDir: elsewhere }, null, 2));
  await waitUntil(async () => (await heard(host)) > saved, { timeout: 6000, what: 'notes-changed after the switch' });
  const switched = await settle(host, 1000);
  assert.equal(switched, saved + 1);

  // Nothing to wait for but the quiet itself: an event for the old folder would come a quarter
  // of a second after the write, so the page must hear nothing for well past that.
  await writeFile(join(host.notesDir, 'Old folder.md'), 'no longer watched\n');
  assert.equal(await settle(host, 1200), switched, 'the old folder is no longer watched');

  await writeFile(join(elsewhere, 'New folder.md'), 'watched now\n');
  await waitUntil(async () => (await heard(host)) > switched, {
    timeout: 5000,
    what: 'notes-changed from the new folder',
  });
});
