// Fault injection in the real window: the host and its web process killed while the user types,
// a full disk, read-only files and mounts, and another program writing the open note at swept
// delays after the last key. Nothing typed and nothing written by the other program may be lost.
//
// `make test` runs a few of each; the long run (see README) sets
//   KAVRO_CRASH_RUNS=40 KAVRO_SWEEP=full node --test e2e/host/durability.test.mjs
import { testWithin } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { launchHost, waitUntil } from '../lib/host.mjs';

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
const CTRL = '\uE009';
const END = '\uE010';
const crashRuns = Number(process.env.KAVRO_CRASH_RUNS ?? 2);
const fullSweep = process.env.KAVRO_SWEEP === 'full';
// Another program reads the open note's file `delay` ms after the last key and writes it back
// changed: half the time with a line on top (the edits merge), half the time with words added
// to the very line being typed (both are kept when they clash).
const delays = fullSweep
  ? Array.from({ length: 31 }, (_, i) => i * 50).flatMap((d) => [d, d, d])
  : [0, 350, 450, 550, 700, 1500];
// The runs grow with their counts: on a busy machine a crash run takes about 15 s, an outside write 4 s.
const test = testWithin(120_000 + crashRuns * 45_000 + delays.length * 10_000);
const isRoot = process.getuid?.() === 0;

/** Runs `fn` on a host whose notes folder `prepare(notesDir)` filled; adds the host's output on failure. */
async function withHost(prepare, fn) {
  const cleanups = [];
  const host = await launchHost({
    prepareHome: async (home) => {
      await mkdir(join(home, 'Kavro'), { recursive: true });
      await prepare(join(home, 'Kavro'), home, cleanups);
    },
  });
  try {
    await dismissWelcome(host);
    await fn(host, cleanups);
  } catch (e) {
    e.message += `\n--- driver and host output ---\n${host.log.slice(-4000)}`;
    throw e;
  } finally {
    await host.endSession().catch(() => {});
    for (const c of cleanups.reverse()) await c().catch(() => {});
    await host.close().catch(() => {});
  }
}

async function dismissWelcome(host) {
  const shown = await waitUntil(
    () =>
      host.eval(`!!document.querySelector('[aria-label="Kavro setup"]') || !!document.querySelector('.cm-content')`),
    { timeout: 20000, what: 'the app' },
  );
  if (!shown) return;
  // The welcome dialog opens from the app's first effects, in the frames after it mounts.
  await host.afterFrames();
  if (await host.eval(`!!document.querySelector('[aria-label="Kavro setup"]')`)) {
    await host.evalAsync(
      `[...document.querySelectorAll('.kavro-modal-actions .kavro-btn')].find((b) => b.textContent.trim() === 'Start writing')?.click(); done(true)`,
    );
    await waitUntil(() => host.eval(`!document.querySelector('[aria-label="Kavro setup"]')`), {
      what: 'the welcome dialog to close',
    });
  }
}

const editorText = (host) =>
  host.eval(`[...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.textContent).join('\\n')`);
const pill = (host) => host.eval(`document.querySelector('.kavro-sync')?.textContent ?? ''`);
const read = (file) => readFile(file, 'utf8').catch(() => null);

/** Puts the caret at the end of the open note (focused from script: a bar may cover its middle). */
async function toEnd(host) {
  await waitUntil(
    () =>
      host.eval(
        `(document.querySelector('.cm-content')?.focus(), document.activeElement?.closest('.cm-editor') !== null)`,
      ),
    { what: 'the editor to take the focus' },
  );
  const keys = [CTRL, END];
  const actions = [
    ...keys.map((value) => ({ type: 'keyDown', value })),
    ...[...keys].reverse().map((value) => ({ type: 'keyUp', value })),
  ];
  await host.session('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await host.session('DELETE', '/actions');
}

/** The note records in the page's database. */
const storedNotes = (host) =>
  host.evalAsync(`
  const open = indexedDB.open('kavro');
  open.onerror = () => done([]);
  open.onsuccess = () => {
    const db = open.result;
    const all = db.transaction('files').objectStore('files').getAll();
    all.onsuccess = () => { db.close(); done(all.result); };
    all.onerror = () => { db.close(); done([]); };
  };`);

/** The texts of the user's versions a change on disk displaced. */
const keptVersions = async (host) => (await storedNotes(host)).flatMap((f) => (f.conflicts ?? []).map((c) => c.mine));

/** The text the page's database holds for the note with this path. */
const storedText = async (host, path) => (await storedNotes(host)).find((f) => f.path === path)?.content ?? null;

function childPids(pid) {
  try {
    return execFileSync('cat', [`/proc/${pid}/task/${pid}/children`], { encoding: 'utf8' })
      .split(/\s+/)
      .filter(Boolean)
      .map(Number);
  } catch {
    return [];
  }
}

function webProcessOf(hostPid) {
  const comm = (pid) => {
    try {
      return execFileSync('cat', [`/proc/${pid}/comm`], { encoding: 'utf8' }).trim();
    } catch {
      return '';
    }
  };
  return childPids(hostPid).find((pid) => comm(pid).startsWith('WebKitWebProces'));
}

for (const victim of ['host', 'web process']) {
  test(`kill -9 of the ${victim} while typing: every committed keystroke is back, the file is never cut`, async (t) => {
    const windows = [];
    await withHost(
      async (notes) => writeFile(join(notes, 'Crash test.md'), 'Crash test\n'),
      async (host) => {
        const file = join(host.notesDir, 'Crash test.md');
        let expected = 'Crash test\n';
        for (let run = 0; run < crashRuns; run++) {
          await waitUntil(async () => (await editorText(host)).startsWith('Crash test'), {
            timeout: 20000,
            what: 'the note in the editor',
          });
          await toEnd(host);
          const typed = [];
          const stopAt = Date.now() + 2500 + Math.random() * 2500;
          for (let i = 0; Date.now() < stopAt; i++) {
            const word = `r${run}w${i} `;
            await host.type(word, '.cm-content');
            typed.push({ word, at: Date.now() });
          }
          const killedAt = Date.now();
          if (victim === 'host') {
            process.kill(host.pid, 'SIGKILL');
            await host.reopen();
          } else {
            const web = webProcessOf(host.pid);
            assert.ok(web, 'found the web process');
            process.kill(web, 'SIGKILL');
            // The host loads the page again by itself; the driver's session died with the page, so
            // the host is then closed and opened on a new one.
            await waitUntil(
              () => {
                const now = webProcessOf(host.pid);
                return now && now !== web;
              },
              { timeout: 30000, what: 'the page in a new web process' },
            );
            process.kill(host.pid, 'SIGTERM');
            await host.reopen();
          }
          await dismissWelcome(host);
          await waitUntil(async () => (await editorText(host)).startsWith('Crash test'), {
            timeout: 20000,
            what: 'the note after the restart',
          });
          await host.synced(); // the start-up listing and the write of a newer cached text
          const after = await editorText(host);
          const onDisk = await read(file);
          // What survived is the text before plus a prefix of what was typed: nothing garbled.
          const stream = typed.map((w) => w.word).join('');
          assert.ok(after.startsWith(expected), `the text before the run survived:\n${after}`);
          const got = after.slice(expected.length);
          assert.ok(stream.startsWith(got), `typed text came back in order:\n${got}\nof\n${stream}`);
          let kept = 0;
          while (kept < typed.length && got.length >= stream.indexOf(typed[kept].word) + typed[kept].word.length - 1)
            kept++;
          windows.push(kept < typed.length ? killedAt - typed[kept].at : 0);
          // The file holds a whole saved text, never a cut one, and catches up with the note.
          assert.ok(
            onDisk !== null && onDisk.startsWith(expected) && stream.startsWith(onDisk.slice(expected.length)),
            `the file is cut: ${onDisk}`,
          );
          await waitUntil(async () => (await read(file))?.trimEnd() === after.trimEnd(), {
            timeout: 8000,
            what: 'the file to catch up with the note',
          });
          expected = after;
        }
      },
    );
    t.diagnostic(`loss window after kill -9 of the ${victim} (ms): ${windows.join(', ')}; max ${Math.max(...windows)}`);
    // Without a maximum wait the whole burst was lost; with it, about a second at most.
    for (const w of windows) assert.ok(w <= 3000, `lost ${w} ms of typing`);
  });
}

/** Fills the file system holding `dir` to its last byte; returns the filler to remove. */
async function fill(dir) {
  const free = Number(execFileSync('df', ['--output=avail', '-B1', dir], { encoding: 'utf8' }).split('\n')[1]);
  const filler = join(dir, 'filler.bin');
  await writeFile(filler, Buffer.alloc(free)).catch(() => {});
  return filler;
}

for (const where of ['notes', 'data', 'both']) {
  test(
    `a full disk under the ${where === 'both' ? 'notes and data folders' : `${where} folder`}: the file is old or new, never cut; the pill says so; the text arrives once space is freed`,
    { skip: isRoot ? false : 'mounting a small file system needs root' },
    async () => {
      const mounts = {};
      await withHost(
        async (notes, home, cleanups) => {
          if (where !== 'data') mounts.notes = notes;
          // The page's database lives beside the settings file (see the host's data folder).
          if (where !== 'notes') mounts.data = join(home, 'Library/Application Support/com.kavro.app');
          for (const dir of Object.values(mounts)) {
            await mkdir(dir, { recursive: true });
            execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=32m', 'tmpfs', dir]);
            cleanups.push(async () => execFileSync('umount', ['-l', dir]));
          }
          await writeFile(join(notes, 'Full.md'), 'Full disk\nold text\n');
        },
        async (host) => {
          const file = join(host.notesDir, 'Full.md');
          await waitUntil(async () => (await editorText(host)).startsWith('Full disk'), {
            timeout: 20000,
            what: 'the note',
          });
          await host.synced(); // the start's own writes
          const fillers = [];
          for (const dir of Object.values(mounts)) fillers.push(await fill(dir));
          await toEnd(host);
          // More than a page of the database, so the write needs space it cannot have.
          await host.type('typed on a full disk, '.repeat(30), '.cm-content');
          const want = await editorText(host);
          if (mounts.notes) {
            await waitUntil(async () => (await pill(host)) === 'Not saved: No space left on device', {
              timeout: 10000,
              what: 'the pill to say the note is not saved',
            });
          } else {
            // The database may still find room in pages it holds; if it cannot, the pill says so.
            await waitUntil(
              async () => (await pill(host)).startsWith('Not saved: ') || (await storedText(host, 'Full.md')) === want,
              { timeout: 10000, what: 'the pill to say the note is not saved, or the database to hold it' },
            );
          }
          // Once the failed saves are over: a save made during the typing holds a prefix of it; a
          // cut file would hold less.
          await host.synced();
          const now = await read(file);
          assert.ok(now?.startsWith('Full disk\nold text\n') && want.startsWith(now), `the file is cut: ${now}`);
          if (mounts.notes) assert.equal(await read(file), 'Full disk\nold text\n');
          for (const filler of fillers) await rm(filler);
          await waitUntil(async () => (await read(file)) === want, {
            timeout: 12000,
            what: 'the text to reach the file',
          });
          await waitUntil(async () => (await storedText(host, 'Full.md')) === want, {
            timeout: 12000,
            what: 'the text to reach the database',
          });
          await waitUntil(async () => ['Synced', 'Saved to folder'].includes(await pill(host)), {
            timeout: 12000,
            what: 'the pill to settle',
          });
        },
      );
    },
  );
}

test(
  'a read-only note and a read-only mount: the failure is shown and the text is saved once the cause is gone',
  { skip: isRoot ? false : 'an immutable file and a remount need root' },
  async () => {
    await withHost(
      async (notes, _home, cleanups) => {
        execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=4m', 'tmpfs', notes]);
        cleanups.push(async () => execFileSync('umount', ['-l', notes]));
        await writeFile(join(notes, 'Locked.md'), 'Locked\n');
      },
      async (host) => {
        const file = join(host.notesDir, 'Locked.md');
        await waitUntil(async () => (await editorText(host)).startsWith('Locked'), {
          timeout: 20000,
          what: 'the note',
        });
        const cases = [
          // Root may write a file whatever its mode; an immutable one it may not.
          {
            label: 'Not saved: Operation not permitted',
            lock: () => execFileSync('chattr', ['+i', file]),
            unlock: () => execFileSync('chattr', ['-i', file]),
          },
          {
            label: 'Not saved: Read-only file system',
            lock: () => execFileSync('mount', ['-o', 'remount,ro', host.notesDir]),
            unlock: () => execFileSync('mount', ['-o', 'remount,rw', host.notesDir]),
          },
        ];
        for (const c of cases) {
          const before = await read(file);
          c.lock();
          await toEnd(host);
          await host.type(` typed while ${c.label}`, '.cm-content');
          await waitUntil(async () => (await pill(host)) === c.label, {
            timeout: 10000,
            what: `the pill to say ${c.label}`,
          });
          assert.equal(await read(file), before);
          c.unlock();
          const want = await editorText(host);
          await waitUntil(async () => (await read(file))?.trimEnd() === want.trimEnd(), {
            timeout: 12000,
            what: 'the text to reach the file',
          });
        }
      },
    );
  },
);

test('a note whose file a folder of the same name replaced stays, says why it is not saved, and is saved once the folder goes', async () => {
  await withHost(
    async (notes) => writeFile(join(notes, 'Boxed.md'), 'Boxed\n'),
    async (host) => {
      const file = join(host.notesDir, 'Boxed.md');
      await waitUntil(async () => (await editorText(host)).startsWith('Boxed'), { timeout: 20000, what: 'the note' });
      await host.synced(); // the start has written what it writes
      await rm(file);
      await mkdir(file);
      await writeFile(join(file, 'Inside.md'), 'Inside\n');
      await waitUntil(async () => (await pill(host)) === 'Not saved: Is a directory', {
        timeout: 10000,
        what: 'the pill to say why the note is not saved',
      });
      await toEnd(host);
      await host.type('typed while a folder has its name', '.cm-content');
      const want = await editorText(host);
      await sleep(2500); // a save and a retry fail meanwhile
      assert.equal(await pill(host), 'Not saved: Is a directory');
      const stored = (await storedNotes(host)).find((f) => f.path === 'Boxed.md');
      assert.ok(stored && !stored.trashed, `the note is still in the library: ${JSON.stringify(stored)}`);
      assert.equal(await editorText(host), want);

      await rm(file, { recursive: true });
      await waitUntil(async () => (await read(file)) === want, {
        timeout: 12000,
        what: 'the text to reach the file once the folder is gone',
      });
      await waitUntil(async () => ['Synced', 'Saved to folder'].includes(await pill(host)), {
        timeout: 12000,
        what: 'the pill to settle',
      });
    },
  );
});

test(`another program writes the open note ${delays.length} times, 0 to 1500 ms after the last key: nothing lost in either direction`, async (t) => {
  let conflicts = 0;
  await withHost(
    async (notes) => writeFile(join(notes, 'Shared.md'), 'Shared note\nlast line'),
    async (host) => {
      const file = join(host.notesDir, 'Shared.md');
      await waitUntil(async () => (await editorText(host)).startsWith('Shared note'), {
        timeout: 20000,
        what: 'the note',
      });
      for (const [k, delay] of delays.entries()) {
        await toEnd(host);
        const mine = `typed${k}`;
        const theirs = `outside${k}`;
        await host.type(` ${mine}`, '.cm-content');
        // The delay after the last key is what is swept: it only grows on a busy machine.
        await sleep(delay);
        const disk = (await read(file)) ?? '';
        const lines = disk.split('\n');
        const next = k % 2 === 0 ? [theirs, ...lines] : [...lines.slice(0, -1), `${lines.at(-1)} ${theirs}`];
        await writeFile(file, next.join('\n'));
        // Settled: the pill rests and the file no longer changes.
        let last = null;
        await waitUntil(
          async () => {
            const now = await read(file);
            const rest = ['Synced', 'Changed on disk', 'Saved to folder'].includes(await pill(host));
            const same = now === last;
            last = now;
            return rest && same;
          },
          { timeout: 15000, interval: 700, what: 'the sync to settle' },
        );
        const shown = await editorText(host);
        const onDisk = (await read(file)) ?? '';
        const where = `run ${k} at ${delay} ms:\neditor: ${shown}\nfile: ${onDisk}`;
        assert.ok(shown.includes(theirs) || onDisk.includes(theirs), `the outside edit is lost, ${where}`);
        if (await host.eval(`!!document.querySelector('.kavro-conflict')`)) {
          conflicts++;
          // The user's version is one click away; taking it back writes it over the disk text.
          await waitUntil(async () => (await keptVersions(host)).some((v) => v.includes(mine)), {
            timeout: 5000,
            what: `the kept version to hold the typing, ${where}`,
          });
          await host.evalAsync(
            `[...document.querySelectorAll('.kavro-conflict button')].find((b) => b.textContent === 'Restore').click(); done(true)`,
          );
          await waitUntil(async () => (await read(file))?.includes(mine), {
            timeout: 8000,
            what: 'the restored version to reach the file',
          });
        } else {
          assert.ok(shown.includes(mine) || onDisk.includes(mine), `the typing is lost, ${where}`);
        }
      }
    },
  );
  t.diagnostic(`${delays.length} outside writes, ${conflicts} shown as conflicts, the rest merged or taken in`);
});
