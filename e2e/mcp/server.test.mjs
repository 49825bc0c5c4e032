// kavro-mcp through the official MCP TypeScript SDK client, as an AI client starts it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, mkdir, readFile, rm, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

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
  const transport = new StdioClientTransport({
    command: binary,
    args: [notes],
    env: { HOME: join(root, 'home'), PATH: process.env.PATH, KAVRO_EMBEDDINGS: 'local' },
    stderr: 'pipe',
  });
  client = new Client({ name: 'kavro-e2e', version: '1.0.0' });
  await client.connect(transport);
});

after(async () => {
  await client?.close();
  await rm(root, { recursive: true, force: true });
});

const text = (result) => result.content.map((c) => c.text).join('');

test('connects and lists the five tools with their hints', async () => {
  assert.equal(client.getServerVersion()?.name, 'kavro-mcp');
  const { tools } = await client.listTools();
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  assert.deepEqual(Object.keys(byName).sort(), ['append_to_note', 'create_note', 'list_notes', 'read_note', 'search_notes']);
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
  const created = await client.callTool({ name: 'create_note', arguments: { path: 'ideas/ferry.md', content: '# Ferry\n\nCross at dusk.' } });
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
  const write = await client.callTool({ name: 'append_to_note', arguments: { path: 'elsewhere/secret.md', text: 'x' } });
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
