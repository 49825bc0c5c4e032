// kavro-mcp through the official MCP TypeScript SDK client, as an AI client starts it.
import { test, before, after } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { mkdtemp, mkdir, readFile, rm, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import {
  ResourceListChangedNotificationSchema,
  ResourceUpdatedNotificationSchema,
} from '@modelcontextprotocol/sdk/types.js';

const buildDir = resolve(process.env.KAVRO_BUILD_DIR ?? new URL('../../build', import.meta.url).pathname);
const binary = join(buildDir, 'bin', 'kavro-mcp');

let root, notes, outside, client;

before(async () => {
  root = await mkdtemp(join(tmpdir(), 'kavro-mcp-e2e-'));
  notes = join(root, 'notes');
  outside = join(root, 'outside');
  await mkdir(join(notes, 'trips'), { recursive: true });
  await mkdir(outside, { recursive: true });
  await writeFile(join(notes, 'trips', 'lisbon.md'), '# Lisbon\n\nTram 28 climbs to the castle.\n');
  await writeFile(join(notes, 'groceries.md'), '# Groceries\n\nLentils, garlic, lemons.\n');
  await writeFile(join(outside, 'secret.md'), 'not for clients\n');
  await symlink(outside, join(notes, 'elsewhere'));
  client = await connect(notes);
});

// A client started on `folder` as an AI client starts kavro-mcp; `errors` collects what the
// SDK finds wrong in the server's messages.
async function connect(folder, errors = []) {
  const transport = new StdioClientTransport({
    command: binary,
    args: [folder],
    env: { HOME: join(root, 'home'), PATH: process.env.PATH, KAVRO_EMBEDDINGS: 'local' },
    stderr: 'pipe',
  });
  const c = new Client({ name: 'kavro-e2e', version: '1.0.0' });
  c.onerror = (e) => errors.push(e);
  await c.connect(transport);
  return c;
}

// Resolves with the first notification `match` accepts, or fails after a while.
function nextNotification(c, schema, match = () => true) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${schema.shape.method.value} arrived`)), 10000);
    c.setNotificationHandler(schema, (n) => {
      if (!match(n)) return;
      clearTimeout(timer);
      resolve(n);
    });
  });
}

after(async () => {
  await client?.close();
  await rm(root, { recursive: true, force: true });
});

const text = (result) => result.content.map((c) => c.text).join('');

test('connects and lists the tools with their hints', async () => {
  assert.equal(client.getServerVersion()?.name, 'kavro-mcp');
  const { tools } = await client.listTools();
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  assert.deepEqual(Object.keys(byName).sort(), [
    'append_to_note',
    'create_note',
    'list_notes',
    'read_note',
    'recent_notes',
    'search_notes',
  ]);
  assert.equal(byName.search_notes.annotations.readOnlyHint, true);
  assert.equal(byName.create_note.annotations.readOnlyHint, false);
  assert.deepEqual(byName.create_note.inputSchema.required, ['path', 'content']);
});

test('searches and reads a note by the path the search gave', async () => {
  const found = await client.callTool({ name: 'search_notes', arguments: { query: 'tram castle', limit: 5 } });
  assert.equal(found.isError, undefined);
  const [hit] = found.structuredContent.results;
  assert.equal(hit.path, 'trips/lisbon.md');
  assert.equal(hit.title, 'Lisbon');
  assert.equal(hit.line, 3);
  assert.match(hit.snippet, /Tram 28/);
  const note = await client.callTool({ name: 'read_note', arguments: { path: hit.path } });
  assert.equal(text(note), '# Lisbon\n\nTram 28 climbs to the castle.\n');
});

test('create_note writes a new note and refuses to overwrite one', async () => {
  const created = await client.callTool({
    name: 'create_note',
    arguments: { path: 'ideas/ferry.md', content: '# Ferry\n\nCross at dusk.' },
  });
  assert.equal(created.isError, undefined);
  assert.equal(await readFile(join(notes, 'ideas', 'ferry.md'), 'utf8'), '# Ferry\n\nCross at dusk.');
  const again = await client.callTool({ name: 'create_note', arguments: { path: 'groceries.md', content: 'gone' } });
  assert.equal(again.isError, true);
  assert.equal(text(again), 'A note already exists at groceries.md');
  assert.equal(await readFile(join(notes, 'groceries.md'), 'utf8'), '# Groceries\n\nLentils, garlic, lemons.\n');
  const search = await client.callTool({ name: 'search_notes', arguments: { query: 'dusk' } });
  assert.equal(search.structuredContent.results[0].path, 'ideas/ferry.md');
});

test('appends on a new line', async () => {
  await client.callTool({ name: 'append_to_note', arguments: { path: 'ideas/ferry.md', text: 'Bring a coat.' } });
  assert.equal(await readFile(join(notes, 'ideas', 'ferry.md'), 'utf8'), '# Ferry\n\nCross at dusk.\nBring a coat.');
});

test('paths outside the notes folder are refused, links included', async () => {
  for (const [path, message] of [
    ['../outside/secret.md', 'Invalid note path: ../outside/secret.md'],
    ['elsewhere/secret.md', 'That path leads outside the notes folder: elsewhere/secret.md'],
  ]) {
    const read = await client.callTool({ name: 'read_note', arguments: { path } });
    assert.equal(read.isError, true, path);
    assert.equal(text(read), message);
  }
  const write = await client.callTool({
    name: 'append_to_note',
    arguments: { path: 'elsewhere/secret.md', text: 'x' },
  });
  assert.equal(write.isError, true);
  assert.equal(await readFile(join(outside, 'secret.md'), 'utf8'), 'not for clients\n');
  const search = await client.callTool({ name: 'search_notes', arguments: { query: 'clients' } });
  assert.deepEqual(search.structuredContent.results, []);
});

test('lists notes newest first', async () => {
  const listed = await client.callTool({ name: 'list_notes', arguments: {} });
  const paths = listed.structuredContent.notes.map((n) => n.path);
  assert.equal(paths[0], 'ideas/ferry.md');
  assert.deepEqual([...paths].sort(), ['groceries.md', 'ideas/ferry.md', 'trips/lisbon.md']);
});

test('prompts carry what the notes hold', async () => {
  const { prompts } = await client.listPrompts();
  assert.deepEqual(prompts.map((p) => p.name).sort(), ['find_in_notes', 'review_note', 'summarise_today']);
  const found = await client.getPrompt({ name: 'find_in_notes', arguments: { topic: 'lentils' } });
  assert.match(found.messages[0].content.text, /groceries\.md \(line 3\)/);
  const review = await client.getPrompt({ name: 'review_note', arguments: { path: 'groceries.md' } });
  assert.equal(review.messages[1].content.resource.text, '# Groceries\n\nLentils, garlic, lemons.\n');
});

test('subscribers hear of edits on disk and of notes that appear', async () => {
  const uri = 'kavro://note/trips/lisbon.md';
  const read = await client.readResource({ uri });
  assert.equal(read.contents[0].text, '# Lisbon\n\nTram 28 climbs to the castle.\n');
  await client.subscribeResource({ uri });
  const updated = nextNotification(client, ResourceUpdatedNotificationSchema, (n) => n.params.uri === uri);
  await writeFile(join(notes, 'trips', 'lisbon.md'), '# Lisbon\n\nTram 28 and a funicular.\n');
  await updated;
  // The index followed the edit without walking the folder.
  const found = await client.callTool({ name: 'search_notes', arguments: { query: 'funicular' } });
  assert.equal(found.structuredContent.results[0].path, 'trips/lisbon.md');
  const listChanged = nextNotification(client, ResourceListChangedNotificationSchema);
  await writeFile(join(notes, 'porto.md'), '# Porto\n');
  await listChanged;
  const { resources } = await client.listResources();
  assert.ok(resources.some((r) => r.uri === 'kavro://note/porto.md' && r.title === 'Porto'));
});

test('long lists come a page at a time; a cancelled search is dropped while the server serves on', async () => {
  const big = join(root, 'big');
  for (let f = 0; f < 30; f++) {
    await mkdir(join(big, `f${f}`), { recursive: true });
    await Promise.all(
      Array.from({ length: 100 }, (_, i) =>
        writeFile(join(big, `f${f}`, `n${i}.md`), `# Note ${f}-${i}\n\ncommon words ${f}x${i}\n`),
      ),
    );
  }
  const errors = [];
  const c = await connect(big, errors);
  try {
    // The first search builds the index of 3,000 notes: time enough to cancel it.
    const controller = new AbortController();
    const cancelled = c.callTool({ name: 'search_notes', arguments: { query: 'common' } }, undefined, {
      signal: controller.signal,
    });
    controller.abort('not needed');
    await assert.rejects(cancelled);
    await c.ping();
    const hit = await c.callTool({ name: 'search_notes', arguments: { query: '17x42' } });
    assert.equal(hit.structuredContent.results[0].path, 'f17/n42.md');

    const uris = new Set();
    let cursor;
    let pages = 0;
    do {
      const page = await c.listResources(cursor ? { cursor } : {});
      for (const r of page.resources) uris.add(r.uri);
      cursor = page.nextCursor;
      pages++;
    } while (cursor);
    assert.equal(uris.size, 3000);
    assert.ok(pages > 1);

    const first = await c.callTool({ name: 'list_notes', arguments: {} });
    assert.equal(first.structuredContent.notes.length, 100);
    assert.equal(first.structuredContent.total, 3000);
    const second = await c.callTool({
      name: 'list_notes',
      arguments: { cursor: first.structuredContent.nextCursor, limit: 1000 },
    });
    assert.equal(second.structuredContent.notes.length, 1000);
    assert.ok(
      !second.structuredContent.notes.some((n) => first.structuredContent.notes.some((m) => m.path === n.path)),
    );
    assert.ok(first.content[0].text.length < 10000, 'the text form is a compact summary');
    // The server never answered the cancelled request.
    assert.deepEqual(errors.map(String), []);
  } finally {
    await c.close();
  }
});
