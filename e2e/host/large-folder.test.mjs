// A notes folder of 20,000 notes in the real window: a note shows and takes typing while the
// rest of the folder is still being read in, the library says how far it has come, and once
// the import is done every note is there and nothing typed meanwhile was lost.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchHost, waitUntil } from '../lib/host.mjs';

const NOTES = 20000;
const FOLDERS = 200;

function writeFolder(home) {
  const notes = join(home, 'Kavro');
  for (let f = 0; f < FOLDERS; f++) mkdirSync(join(notes, `Folder ${f}`), { recursive: true });
  for (let i = 0; i < NOTES; i++)
    writeFileSync(join(notes, `Folder ${i % FOLDERS}`, `Note ${i}.md`), `# Note ${i}\n\nSome words of note ${i}.\n`);
}

const COUNT_NOTES = `new Promise((ok) => {
  const open = indexedDB.open('kavro');
  open.onsuccess = () => {
    const c = open.result.transaction('files').objectStore('files').count();
    c.onsuccess = () => { open.result.close(); ok(c.result); };
    c.onerror = () => { open.result.close(); ok(-1); };
  };
  open.onerror = () => ok(-1);
})`;

const readingLine = "document.querySelector('.kavro-lib-reading')?.textContent ?? ''";

test('a 20,000-note folder shows a note and takes typing before its import ends, and loses nothing', async () => {
  const host = await launchHost({ prepareHome: writeFolder });
  try {
    await host.session('POST', '/timeouts', { script: 120000 });
    await host.eval("localStorage.setItem('kavro.onboarded', '1')");
    await waitUntil(() => host.eval("/# Note \\d+/.test(document.querySelector('.cm-content')?.textContent ?? '')"), {
      timeout: 120000,
      what: 'a note of the folder in the editor',
    });
    // The library says how far the folder has been read, while it still is.
    await host.press('\\', 'Control');
    const reading = await waitUntil(() => host.eval(readingLine), { timeout: 30000, what: 'the reading line' });
    const [, seen, total] = (/^Reading ([\d,]+) of ([\d,]+) notes…$/.exec(reading) ?? []).map((x) =>
      Number(x?.replaceAll(',', '')),
    );
    // The folder's notes, and the welcome note the host adds to a folder with none at its top.
    const listed = readdirSync(host.notesDir, { recursive: true }).filter((p) => p.endsWith('.md')).length;
    assert.ok(listed >= NOTES, `${listed} notes listed`);
    assert.equal(total, listed, reading);
    assert.ok(seen < total, reading);
    await host.press('\\', 'Control');

    const marker = `Typed while the folder came in ${Date.now()}`;
    await host.eval("document.querySelector('.cm-content')?.focus()");
    await host.type(` ${marker}`);
    assert.ok(
      await host.eval(`(document.querySelector('.cm-content')?.textContent ?? '').includes(${JSON.stringify(marker)})`),
    );
    await host.press('\\', 'Control');
    assert.notEqual(await host.eval(readingLine), '', 'the typing came before the import ended');
    await waitUntil(async () => (await host.eval(readingLine)) === '', {
      timeout: 600000,
      interval: 1000,
      what: 'the end of the import',
    });
    await waitUntil(async () => (await host.eval(COUNT_NOTES)) >= listed, {
      timeout: 120000,
      interval: 1000,
      what: 'every note in the database',
    });
    assert.equal(await host.eval(COUNT_NOTES), listed, 'each note once');
    // The typing went to its note's file, once.
    const holding = await waitUntil(
      () => {
        try {
          return execFileSync('grep', ['-rlF', marker, host.notesDir], { encoding: 'utf8', maxBuffer: 1 << 24 }).trim();
        } catch {
          return '';
        }
      },
      { timeout: 30000, what: 'the typed text in its file' },
    );
    assert.equal(holding.split('\n').length, 1, holding);
    assert.match(holding, /Folder \d+\/Note \d+\.md$/);
  } finally {
    await host.close();
  }
});
