// Closing the window right after typing keeps the last keys, in the note's file and in the app.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { launchHost, waitUntil } from '../lib/host.mjs';

test('keys typed just before the window closes reach the note file', async () => {
  const host = await launchHost();
  try {
    const welcome = join(host.notesDir, 'Welcome to Kavro.md');
    await waitUntil(
      async () => (await host.eval('document.querySelector(".cm-content")?.textContent ?? ""')).includes('Welcome'),
      {
        what: 'the welcome note in the editor',
      },
    );
    // The first start greets with the welcome dialog; close it as a user would.
    await waitUntil(() => host.eval(`!!document.querySelector('[role=dialog] button.is-primary')`), {
      what: 'the welcome dialog',
    });
    await host.eval(`document.querySelector('[role=dialog] button.is-primary').click()`);
    await waitUntil(async () => !(await host.eval(`!!document.querySelector('[role=dialog]')`)), {
      what: 'the welcome dialog to close',
    });
    await host.click('.cm-content');
    await host.type('Last words before closing. ');
    // Well inside the 600 ms pause before a write, the window is told to close.
    process.kill(host.pid, 'SIGTERM');
    await waitUntil(async () => (await readFile(welcome, 'utf8')).includes('Last words before closing.'), {
      what: 'the typed words in the file',
      timeout: 5000,
    });
    await host.reopen();
    // After the restart the app's copy of the note holds them too (whichever tab is active).
    await waitUntil(
      () =>
        host.evalAsync(`
      const open = indexedDB.open('kavro');
      open.onsuccess = () => {
        const all = open.result.transaction('files').objectStore('files').getAll();
        all.onsuccess = () => done(all.result.some((n) => n.path === 'Welcome to Kavro.md' && n.content.includes('Last words before closing.')));
      };
      open.onerror = () => done(false);`),
      { what: 'the typed words in the app after a restart' },
    );
  } finally {
    await host.close();
  }
});
