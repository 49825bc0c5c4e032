// Closing the window right after typing keeps the last keys, in the note's file and in the app.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { launchHost, waitUntil } from '../lib/host.mjs';

test('keys typed just before the window closes reach the note file', async () => {
  const host = await launchHost();
  try {
    const welcome = join(host.notesDir, 'Welcome to Kavro.md');
    await waitUntil(async () => (await host.eval('document.querySelector(".cm-content")?.textContent ?? ""')).includes('Welcome'), {
      what: 'the welcome note in the editor',
    });
    // The first start greets with the welcome dialog; close it as a user would.
    await waitUntil(() => host.eval(`!!document.querySelector('[role=dialog] button.is-primary')`), { what: 'the welcome dialog' });
    await host.eval(`document.querySelector('[role=dialog] button.is-primary').click()`);
    await waitUntil(async () => !(await host.eval(`!!document.querySelector('[role=dialog]')`)), { what: 'the welcome dialog to close' });
    await host.click('.cm-content');
    await host.type('Last words before closing. ');
    // Well inside the 600 ms pause before a write, the window is told to close.
    process.kill(host.pid, 'SIGTERM');
    await waitUntil(async () => (await readFile(welcome, 'utf8')).includes('Last words before closing.'), {
      what: 'the typed words in the file',
      timeout: 5000,
    });
    await host.reopen();
    await waitUntil(async () => (await host.eval('document.querySelector(".cm-content")?.textContent ?? ""')).includes('Last words before closing.'), {
      what: 'the typed words in the editor after a restart',
    });
  } finally {
    await host.close();
  }
});
