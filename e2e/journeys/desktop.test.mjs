// Kavro as a user meets it on the desktop: the real window under Xvfb, a fresh HOME and notes
// folder per journey, real files, real git and the real search server.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, readdir, rm, stat, unlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { chooseInFolderPicker, waitUntil, withHost } from '../lib/host.mjs';

const CTRL = '\uE009';
const ENTER = '\uE007';
const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', timeout: 15000 }).trim();

const journey = withHost;

const text = (host, css) => host.eval(`document.querySelector(${JSON.stringify(css)})?.textContent ?? null`);
const editorText = (host) =>
  host.eval(`[...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.textContent).join('\\n')`);
const activeTab = (host) => text(host, '[role=tab][aria-selected=true] .kavro-tab-name');

/** Presses a chord (modifiers first) on whatever has the focus. */
async function chord(host, ...keys) {
  const actions = [
    ...keys.map((value) => ({ type: 'keyDown', value })),
    ...[...keys].reverse().map((value) => ({ type: 'keyUp', value })),
  ];
  await host.session('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await host.session('DELETE', '/actions');
}

/** Types `keys` on whatever has the focus, key by key, leaving its selection alone. */
async function press(host, keys) {
  const actions = [...keys].flatMap((value) => [
    { type: 'keyDown', value },
    { type: 'keyUp', value },
  ]);
  await host.session('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

/** Clicks, through WebDriver, the first element matching `css` whose text is `label` (key caps aside). */
async function clickText(host, css, label) {
  await waitUntil(
    () =>
      host.eval(`(() => {
    document.querySelectorAll('[data-journey-target]').forEach((e) => e.removeAttribute('data-journey-target'));
    const shown = (e) => [...e.childNodes].filter((n) => !(n instanceof Element && n.getAttribute('aria-hidden') === 'true')).map((n) => n.textContent).join('').trim();
    const hit = [...document.querySelectorAll(${JSON.stringify(css)})].find((e) => shown(e) === ${JSON.stringify(label)});
    if (hit) hit.setAttribute('data-journey-target', '');
    return !!hit;
  })()`),
    { what: `${css} reading "${label}"` },
  );
  await host.click('[data-journey-target]');
}

/** Leaves the welcome dialog the way a new user does. */
async function startWriting(host) {
  await waitUntil(() => text(host, '[aria-label="Kavro setup"] h2'), { timeout: 20000, what: 'the welcome dialog' });
  await clickText(host, '.kavro-modal-actions .kavro-btn', 'Start writing');
  await waitUntil(async () => (await text(host, '[aria-label="Kavro setup"]')) === null, {
    what: 'the welcome dialog to close',
  });
}

/** Runs a command from the palette (Ctrl+K), picking the row with exactly that label. */
async function palette(host, label) {
  await host.click('.cm-content');
  await chord(host, CTRL, 'k');
  await waitUntil(() => host.eval(`!!document.querySelector('.kavro-palette-input')`), { what: 'the command palette' });
  await host.type(label, '.kavro-palette-input');
  await clickText(host, '.kavro-palette-row > span:first-child', label);
}

async function newNote(host) {
  await palette(host, 'New file');
  await waitUntil(() => host.eval(`document.querySelector('.kavro-empty-hint') !== null`), {
    what: 'an empty new note',
  });
}

async function openSettings(host) {
  // The header fades out while the user writes; moving the mouse brings it back.
  await host.movePointer(200, 20);
  await waitUntil(() => host.eval(`!document.querySelector('.kavro-header').classList.contains('is-hidden')`), {
    what: 'the header to show again',
  });
  await host.click('.kavro-header button[aria-label="Menu"]');
  await clickText(host, '.kavro-menu-item', 'Settings…');
  await waitUntil(async () => (await text(host, '[aria-label="Kavro setup"] h2')) === 'Settings', {
    what: 'the settings dialog',
  });
}

/** Every Markdown file below `dir`, as relative path → text. */
async function filesOf(dir) {
  const found = {};
  const walk = async (d) => {
    for (const e of await readdir(d, { withFileTypes: true })) {
      if (e.isDirectory()) await walk(join(d, e.name));
      else if (e.name.endsWith('.md')) found[relative(dir, join(d, e.name))] = await readFile(join(d, e.name), 'utf8');
    }
  };
  await walk(dir);
  return found;
}

/** Waits for the file below `dir` whose text is `content`; returns its relative path. */
function fileWith(dir, content, what = 'the note to be written to its file', timeout = 10000) {
  return waitUntil(async () => Object.entries(await filesOf(dir)).find(([, t]) => t === content)?.[0], {
    timeout,
    what,
  });
}

// Records every "notes-changed" the page hears.
const listenForChanges = (host) =>
  host.eval(`(() => {
  window.__journeyHeard = 0;
  return window.__KAVRO_HOST__.event.listen('notes-changed', () => { window.__journeyHeard += 1; }).then(() => true);
})()`);
const heard = (host) => host.eval('window.__journeyHeard');

// Records every label the sync pill shows, so a short one is not missed between polls.
const recordPill = (host) =>
  host.eval(`(() => {
  window.__journeyPill = [];
  const seen = () => {
    const t = document.querySelector('.kavro-sync')?.textContent;
    if (t && window.__journeyPill[window.__journeyPill.length - 1] !== t) window.__journeyPill.push(t);
  };
  new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, characterData: true });
  seen();
  return true;
})()`);

/** Types a new note and waits until its file holds exactly that text; returns its path. */
async function writeNewNote(host, lines) {
  await newNote(host);
  await host.type(lines.join(ENTER), '.cm-content');
  return fileWith(host.notesDir, lines.join('\n'));
}

/** Whether the page's database holds a visible note with this name and file path. */
const persisted = (host, name, path) =>
  host.evalAsync(
    `
  const open = indexedDB.open('kavro');
  open.onerror = () => done(false);
  open.onsuccess = () => {
    const db = open.result;
    const all = db.transaction('files').objectStore('files').getAll();
    all.onsuccess = () => { db.close(); done(all.result.some((f) => f.name === args[0] && f.path === args[1] && !f.trashed)); };
    all.onerror = () => { db.close(); done(false); };
  };`,
    name,
    path,
  );

function localDate(d = new Date()) {
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

test('first start with an empty home: the notes folder, the welcome note in the app, the welcome dialog', async () => {
  await journey(async (host) => {
    const files = await filesOf(host.notesDir);
    assert.deepEqual(Object.keys(files), ['Welcome to Kavro.md']);
    await waitUntil(() => text(host, '[aria-label="Kavro setup"] h2'), { timeout: 20000, what: 'the welcome dialog' });
    assert.equal(await text(host, '[aria-label="Kavro setup"] h2'), 'Welcome to Kavro');
    assert.equal(await text(host, '.kavro-modal-actions .kavro-btn.is-primary'), 'Start writing');
    // The welcome note is the note open in the editor, taken from its file.
    const firstLine = files['Welcome to Kavro.md']
      .split('\n')
      .find((l) => l.trim())
      .replace(/^#+\s*/, '');
    await waitUntil(async () => (await editorText(host)).includes(firstLine), {
      what: 'the welcome note in the editor',
    });
    await startWriting(host);
    assert.equal(
      await host.eval(`document.activeElement?.closest('.kavro-modal') ?? null`),
      null,
      'the dialog let go of the focus',
    );
  });
});

test('typing into a new note: its file appears about a second after the last key, the pill shows saving then saved, the refresh changes nothing', async () => {
  await journey(async (host) => {
    await startWriting(host);
    await listenForChanges(host);
    await recordPill(host);
    await newNote(host);
    const lines = ['Harbour notes', 'The lighthouse keeper counts seventeen gulls'];
    await host.type(lines.join(ENTER), '.cm-content');
    const lastKey = Date.now();
    const path = await fileWith(host.notesDir, lines.join('\n'));
    const delay = Date.now() - lastKey;
    assert.ok(delay < 2000, `file written ${delay} ms after the last key`);
    await waitUntil(() => host.eval('window.__journeyPill.includes("Saved to folder")'), {
      what: 'the pill to say Saved to folder',
    });
    const labels = await host.eval('window.__journeyPill');
    assert.ok(
      labels.indexOf('Saving…') >= 0 && labels.indexOf('Saved to folder') > labels.indexOf('Saving…'),
      labels.join(' → '),
    );

    // The write comes back as a change on disk; taking it in must change nothing.
    await waitUntil(async () => (await heard(host)) >= 1, { what: 'the notes-changed of our own write' });
    const mtime = (await stat(join(host.notesDir, path))).mtimeMs;
    const tabs = await host.eval(
      `[...document.querySelectorAll('[role=tab] .kavro-tab-name')].map((t) => t.textContent)`,
    );
    await waitUntil(async () => (await text(host, '.kavro-sync')) === 'Synced', {
      timeout: 5000,
      what: 'the pill to settle on Synced',
    });
    assert.deepEqual(
      await host.eval(`[...document.querySelectorAll('[role=tab] .kavro-tab-name')].map((t) => t.textContent)`),
      tabs,
    );
    assert.equal(await editorText(host), lines.join('\n'));
    assert.equal((await stat(join(host.notesDir, path))).mtimeMs, mtime, 'no second write');
    assert.equal(
      (await host.eval('window.__journeyPill')).lastIndexOf('Saving…'),
      labels.indexOf('Saving…'),
      'no second save',
    );
    assert.deepEqual(Object.keys(await filesOf(host.notesDir)).sort(), [path, 'Welcome to Kavro.md'].sort());
  });
});

test('other programs edit, delete and create note files: the editor follows, the deleted note is in the Trash, the new one is offered', async () => {
  await journey(async (host) => {
    await startWriting(host);
    const other = await writeNewNote(host, ['Grocery list', 'oats and lemons']);
    const open = await writeNewNote(host, ['Trip plan', 'train at nine']);

    await writeFile(join(host.notesDir, open), 'Trip plan\ntrain at ten, edited elsewhere');
    await waitUntil(async () => (await editorText(host)) === 'Trip plan\ntrain at ten, edited elsewhere', {
      what: 'the editor to show the outside edit',
    });

    await unlink(join(host.notesDir, other));
    await chord(host, CTRL, '\\');
    await waitUntil(() => host.eval(`!!document.querySelector('.kavro-lib-trash')`), {
      what: 'the Trash in the library',
    });
    await waitUntil(
      () => host.eval(`document.querySelector('.kavro-lib-trash .kavro-lib-count')?.textContent === '1'`),
      { what: 'the deleted note in the Trash' },
    );
    await host.click('.kavro-lib-trash button.kavro-lib-name');
    assert.match(await text(host, '.kavro-lib-trash'), /Grocery list/);
    assert.equal(
      await host.eval(
        `[...document.querySelectorAll('.kavro-lib-name')].filter((e) => !e.closest('.kavro-lib-trash')).some((e) => e.textContent.includes('Grocery list'))`,
      ),
      false,
    );
    await chord(host, CTRL, '\\');

    await writeFile(join(host.notesDir, 'Postcard.md'), 'Postcard\nwish you were here');
    // A file that appears is offered, quietly: it takes neither the tab nor the editor.
    await waitUntil(async () => (await text(host, '.kavro-notice span')) === '1 new note from the folder', {
      what: 'the notice of the new note',
    });
    assert.equal(await activeTab(host), 'Trip plan');
    await clickText(host, '.kavro-notice .kavro-btn', 'Open');
    await waitUntil(async () => (await activeTab(host)) === 'Postcard', {
      what: 'the new note to open from the notice',
    });
    await waitUntil(async () => (await editorText(host)) === 'Postcard\nwish you were here', {
      what: 'the new note in the editor',
    });
    // Nothing announces a write that must not happen: it would be done once the sync is.
    await host.synced();
    await assert.rejects(stat(join(host.notesDir, other)), 'the deleted file stays deleted');
  });
});

test('typing stays in its note while a file appears, the note is renamed outside and a line is added at its top', async () => {
  await journey(async (host) => {
    await startWriting(host);
    const lines = ['Field notes', 'Line one of the note'];
    const path = await writeNewNote(host, lines);
    const inEditor = () => host.eval(`!!document.activeElement?.closest('.cm-editor')`);
    const tabs = () =>
      host.eval(`[...document.querySelectorAll('[role=tab] .kavro-tab-name')].map((t) => t.textContent)`);
    const tabsBefore = await tabs();

    await writeFile(join(host.notesDir, 'synced-in.md'), '# Synced in\nfrom another device');
    await waitUntil(async () => (await text(host, '.kavro-notice span')) === '1 new note from the folder', {
      what: 'the notice of the new file',
    });
    assert.deepEqual(await tabs(), tabsBefore, 'the new file opened no tab and took none');
    assert.ok(await inEditor(), 'the focus stayed in the editor');
    await press(host, ' FIRST');

    await waitUntil(async () => (await filesOf(host.notesDir))[path]?.endsWith('FIRST'), {
      what: 'the first words in the note file',
    });
    await writeFile(join(host.notesDir, 'Renamed.md'), await readFile(join(host.notesDir, path), 'utf8'));
    await unlink(join(host.notesDir, path));
    await waitUntil(() => persisted(host, 'Field notes', 'Renamed.md'), {
      what: 'the note to follow its renamed file',
    });
    assert.ok(await inEditor(), 'the focus stayed in the editor after the rename');
    await press(host, ' SECOND');
    await waitUntil(async () => (await filesOf(host.notesDir))['Renamed.md']?.endsWith('SECOND'), {
      what: 'typing to reach the renamed file',
    });

    const before = await readFile(join(host.notesDir, 'Renamed.md'), 'utf8');
    await writeFile(join(host.notesDir, 'Renamed.md'), 'Added on top\n' + before);
    await waitUntil(async () => (await editorText(host)).startsWith('Added on top'), {
      what: 'the editor to show the line added on top',
    });
    await press(host, ' THIRD');
    const expected = 'Added on top\nField notes\nLine one of the note FIRST SECOND THIRD';
    await waitUntil(async () => (await filesOf(host.notesDir))['Renamed.md'] === expected, {
      what: 'the last words after the caret, not mid-line',
    });

    const files = await filesOf(host.notesDir);
    assert.equal(files['synced-in.md'], '# Synced in\nfrom another device');
    assert.equal(files[path], undefined, 'the old file name was not written again');
    assert.equal(await host.eval(`document.querySelectorAll('.kavro-lib-trash .kavro-lib-name').length`), 0);

    // Deleted outside while open (its name follows its new first line): the user is told, and the
    // next keys land in no note.
    await unlink(join(host.notesDir, 'Renamed.md'));
    const notices = () => host.eval(`[...document.querySelectorAll('.kavro-notice span')].map((n) => n.textContent)`);
    await waitUntil(
      async () => (await notices()).includes('“Added on top” was deleted outside Kavro and moved to the Trash.'),
      { what: 'the notice of the deletion' },
    );
    assert.equal(await inEditor(), false, 'an editor took the focus');
    await press(host, 'STRAY');
    // Nothing announces a write that must not happen: it would be done once the sync is.
    await host.synced();
    const after = await filesOf(host.notesDir);
    assert.ok(!Object.values(after).some((t) => t.includes('STRAY')), JSON.stringify(after));
    assert.equal(after['Renamed.md'], undefined, 'the deleted file stays deleted');
  });
});

test('renaming a note renames its file; two new notes with the same first letter keep their own files across a restart', async () => {
  await journey(async (host) => {
    await startWriting(host);
    // Same first letter and same title: whether a file is named from the first letter or the
    // title, the second note must find its own file.
    const first = await writeNewNote(host, ['Apple pie', 'two cups of flour']);
    const second = await writeNewNote(host, ['Apple pie', 'the one with cinnamon']);
    assert.notEqual(first, second);

    await palette(host, 'Rename file');
    await waitUntil(() => host.eval(`!!document.querySelector('input[aria-label="Rename note"]')`), {
      what: 'the rename field',
    });
    await chord(host, CTRL, 'a');
    await press(host, `Preserves${ENTER}`);
    await waitUntil(async () => (await filesOf(host.notesDir))['Preserves.md'] === 'Apple pie\nthe one with cinnamon', {
      what: 'the file to take the new name',
    });
    await assert.rejects(stat(join(host.notesDir, second)), 'the old file name is gone');
    // A quit cuts the page's pending database write short; restart once the rename is kept.
    await waitUntil(() => persisted(host, 'Preserves', 'Preserves.md'), { what: 'the renamed note in the database' });

    await host.restart();
    await waitUntil(() => host.eval(`!!document.querySelector('.cm-content')`), {
      what: 'the editor after the restart',
    });
    // The start-up import and the first write of the active note, had it been wrong, are done once the sync is.
    await host.synced();
    const files = await filesOf(host.notesDir);
    assert.equal(files[first], 'Apple pie\ntwo cups of flour');
    assert.equal(files['Preserves.md'], 'Apple pie\nthe one with cinnamon');
    assert.equal(Object.keys(files).length, 3, Object.keys(files).join(', '));
    const names = await host.eval(
      `[...document.querySelectorAll('[role=tab] .kavro-tab-name')].map((t) => t.textContent)`,
    );
    assert.deepEqual(
      names.filter((n) => n === 'Apple pie' || n === 'Preserves').sort(),
      ['Apple pie', 'Preserves'],
      names.join(', '),
    );
    for (const [name, body] of [
      ['Apple pie', 'Apple pie\ntwo cups of flour'],
      ['Preserves', 'Apple pie\nthe one with cinnamon'],
    ]) {
      if ((await activeTab(host)) !== name) await palette(host, `→ ${name}`);
      await waitUntil(async () => (await editorText(host)) === body, {
        what: `${name} in the editor after the restart`,
      });
    }
  });
});

test("the quick-capture shortcut opens the capture box, and a capture lands in today's note file", async () => {
  await journey(async (host) => {
    await startWriting(host);
    const dayBefore = localDate();
    xdotool('key', 'shift+super+k');
    await waitUntil(() => host.eval(`document.activeElement?.classList.contains('kavro-capture-input') ?? false`), {
      what: 'the capture box with the focus',
    });
    await host.type(`  Call the piano tuner  ${ENTER}`);
    await waitUntil(() => host.eval(`!document.querySelector('.kavro-capture')`), { what: 'the capture box to close' });
    // A capture just before midnight belongs to the day it was made.
    const days = [...new Set([dayBefore, localDate()])];
    const [date, written] = await waitUntil(
      async () => {
        for (const day of days) {
          const t = await readFile(join(host.notesDir, `${day}.md`), 'utf8').catch(() => null);
          if (t !== null) return [day, t];
        }
        return null;
      },
      { what: "today's note file" },
    );
    assert.match(written, new RegExp(`^# ${date}\\n\\n- \\d{2}:\\d{2} Call the piano tuner\\n$`));
  });
});

test('"Ask your notes" finds a written phrase through kavro-mcp, and opening the hit opens that note', async () => {
  await journey(async (host) => {
    await startWriting(host);
    const path = await writeNewNote(host, ['Harbour notes', 'The lighthouse keeper counts seventeen gulls']);
    await palette(host, '→ Welcome to Kavro');
    await waitUntil(async () => (await activeTab(host)) === 'Welcome to Kavro', {
      what: 'the welcome note to be active',
    });

    await palette(host, 'Ask your notes…');
    await waitUntil(
      () => host.eval(`document.activeElement?.getAttribute('aria-label') === 'Ask your notes a question…'`),
      { what: 'the ask field' },
    );
    await host.type(`seventeen gulls${ENTER}`);
    await waitUntil(() => host.eval(`!!document.querySelector('.kavro-hit')`), {
      timeout: 15000,
      what: 'a search hit',
    });
    assert.match(await text(host, '.kavro-hit .kavro-hit-title'), /^Harbour notes/);
    assert.match(await text(host, '.kavro-hit .kavro-hit-snippet'), /seventeen gulls/);
    // The host passes the server's JSON output through as text.
    const hits = JSON.parse(await host.invokeHost('search_notes', { query: 'seventeen gulls', limit: 8 }));
    assert.equal(hits.results[0].path, path);
    await host.click('.kavro-hit');
    await waitUntil(async () => (await activeTab(host)) === 'Harbour notes', { what: 'the hit to open its note' });
    assert.equal(await editorText(host), 'Harbour notes\nThe lighthouse keeper counts seventeen gulls');
  });
});

test('Settings → "Connect Claude Desktop" writes its configuration, and the server it names finds the phrase for an MCP client', async () => {
  await journey(async (host) => {
    await startWriting(host);
    const path = await writeNewNote(host, ['Harbour notes', 'The lighthouse keeper counts seventeen gulls']);
    await openSettings(host);
    await clickText(host, '.kavro-modal .kavro-btn', 'Connect Claude Desktop');
    await waitUntil(
      async () =>
        (await text(host, '.kavro-note-line')) ===
        'Connected to Claude Desktop. Restart it, then ask it about your notes.',
      { what: 'the connect answer' },
    );
    const configFile = join(host.home, '.config/Claude/claude_desktop_config.json');
    const entry = JSON.parse(await readFile(configFile, 'utf8')).mcpServers.kavro;
    assert.equal(entry.args.at(-1), host.notesDir);

    const client = new Client({ name: 'journey', version: '1.0.0' });
    const transport = new StdioClientTransport({
      command: entry.command,
      args: entry.args,
      env: { ...process.env, HOME: host.home, ...entry.env },
      stderr: 'pipe',
    });
    await client.connect(transport);
    try {
      const answer = await client.callTool({ name: 'search_notes', arguments: { query: 'seventeen gulls' } });
      assert.notEqual(answer.isError, true, JSON.stringify(answer));
      const said = JSON.stringify(answer.structuredContent ?? answer.content);
      assert.ok(said.includes(path) && said.includes('seventeen gulls'), said);
    } finally {
      await client.close();
    }
  });
});

test("changing the notes folder through the settings dialog shows the other folder's notes after the next quiet period", async () => {
  const elsewhere = await mkdtemp(join(tmpdir(), 'kavro-other-notes-'));
  try {
    // No subfolder: the picker's location field would complete the typed path into it.
    await writeFile(join(elsewhere, 'Dear Ada.md'), 'Dear Ada\nthe engine runs at last');
    await journey(async (host) => {
      await startWriting(host);
      await openSettings(host);
      const mainWindows = xdotool('search', '--onlyvisible', '--name', '.').split('\n');
      await clickText(host, '.kavro-modal .kavro-btn', 'Change');
      const picker = await waitUntil(
        () => {
          try {
            return xdotool('search', '--onlyvisible', '--name', '.')
              .split('\n')
              .find((id) => !mainWindows.includes(id));
          } catch {
            return null;
          }
        },
        { what: 'the folder picker' },
      );
      xdotool('windowfocus', '--sync', picker);
      await chooseInFolderPicker(elsewhere);
      await waitUntil(async () => (await text(host, '.kavro-note-line'))?.startsWith('Now syncing '), {
        what: 'the dialog to name the new folder',
      });
      assert.equal(JSON.parse(await readFile(host.settingsFile, 'utf8')).notesDir, elsewhere);
      await clickText(host, '.kavro-modal-actions .kavro-btn', 'Done');
      // The first folder's notes went with it, so the note may be the only one open, without tabs.
      await waitUntil(async () => (await editorText(host)) === 'Dear Ada\nthe engine runs at last', {
        timeout: 15000,
        what: "the other folder's note to open",
      });
    });
  } finally {
    await rm(elsewhere, { recursive: true, force: true });
  }
});

test("text typed but not yet written while another program rewrites the file comes back from the note's history", async () => {
  await journey(async (host) => {
    await startWriting(host);
    const path = await writeNewNote(host, ['Chapter one', 'It was a dark night']);
    await listenForChanges(host);
    const typed = ' and the rain kept on';
    await host.type(typed, '.cm-content');
    // Within the write pause, so the typed text has not reached the file.
    await writeFile(join(host.notesDir, path), 'Chapter one\nRewritten by the other program');
    await waitUntil(async () => (await editorText(host)) === 'Chapter one\nRewritten by the other program', {
      what: 'the file text to win',
    });
    assert.equal(await readFile(join(host.notesDir, path), 'utf8'), 'Chapter one\nRewritten by the other program');

    const mine = `Chapter one\nIt was a dark night${typed}`;
    await palette(host, 'Version history');
    await waitUntil(() => host.eval(`document.querySelectorAll('.kavro-snap').length > 0`), { what: 'the versions' });
    const when = await host.eval(`[...document.querySelectorAll('.kavro-snap-when')].map((e) => e.textContent)`);
    const wanted = `just now · ${mine.length} chars`;
    assert.ok(when.includes(wanted), when.join(' | '));
    await clickText(host, '.kavro-snap-when', wanted);
    await waitUntil(async () => (await editorText(host)) === mine, { what: 'the typed text back in the editor' });
    await fileWith(host.notesDir, mine, 'the restored text to be written');
  });
});
