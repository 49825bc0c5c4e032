// The note commands through the real window's bridge: files on disk change as each answer says.
import { test, before, after } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile, access } from 'node:fs/promises';
import { join } from 'node:path';
import { launchHost, HostCommandError } from '../lib/host.mjs';

const exists = (p) =>
  access(p).then(
    () => true,
    () => false,
  );

async function rejection(host, command, args) {
  try {
    await host.invokeHost(command, args);
  } catch (e) {
    if (e instanceof HostCommandError) return e.rejection;
    throw e;
  }
  assert.fail(`${command} resolved`);
}

let host;
before(async () => {
  host = await launchHost();
});
after(async () => {
  await host?.close();
});

test('write, list, rename and delete a note round trip', async () => {
  const dir = host.notesDir;
  // The text travels beside the call's JSON: a NUL in it must not end it.
  const text = '# خطة\n\nA plan — with “quotes”, a tab\t and a NUL \u0000 inside.\n';
  const written = await host.invokeHost('write_note', { path: 'trip/ملاحظات/plan.md', content: text });
  assert.equal(await readFile(join(dir, 'trip/ملاحظات/plan.md'), 'utf8'), text);
  assert.equal(written.state.size, Buffer.byteLength(text));
  assert.match(written.state.mtimeNs, /^\d+$/);
  // The hash of the bytes written, which only a write answers.
  const { hash, ...state } = written.state;
  assert.match(hash, /^[0-9a-f]{16}$/);

  const listed = await host.invokeHost('list_notes');
  assert.deepEqual(
    listed.find((n) => n.path === 'trip/ملاحظات/plan.md'),
    { name: 'plan', path: 'trip/ملاحظات/plan.md', folder: 'trip/ملاحظات', content: text, state },
  );

  // Renaming onto another file is refused and both files stay as they were.
  await mkdir(join(dir, 'trip/done'), { recursive: true });
  await writeFile(join(dir, 'trip/done/plan.md'), 'older plan');
  assert.equal(
    await rejection(host, 'rename_note', { from: 'trip/ملاحظات/plan.md', to: 'trip/done/plan.md' }),
    'A note already exists at trip/done/plan.md',
  );
  assert.equal(await readFile(join(dir, 'trip/done/plan.md'), 'utf8'), 'older plan');

  // The answer is the moved file's state, as the listing now reports it.
  const moved = await host.invokeHost('rename_note', { from: 'trip/ملاحظات/plan.md', to: 'trip/archive/plan.md' });
  assert.equal(await exists(join(dir, 'trip/ملاحظات/plan.md')), false);
  assert.equal(await readFile(join(dir, 'trip/archive/plan.md'), 'utf8'), text);
  assert.deepEqual(
    moved.state,
    (await host.invokeHost('list_notes')).find((n) => n.path === 'trip/archive/plan.md').state,
  );

  assert.equal(await host.invokeHost('delete_note', { path: 'trip/archive/plan.md' }), null);
  assert.equal(await exists(join(dir, 'trip/archive/plan.md')), false);
  assert.equal(await host.invokeHost('delete_note', { path: 'trip/archive/plan.md' }), null);
});

test('bad arguments and paths are rejected with their texts before anything runs', async () => {
  assert.equal(
    await rejection(host, 'write_note', { path: 'x.md' }),
    'command write_note missing required key content',
  );
  assert.equal(
    await rejection(host, 'search_notes', { query: 'plan', limit: 2.5 }),
    'invalid value for key limit of command search_notes: expected a whole number from 0 to 4294967295, got number 2.5',
  );
  assert.equal(await rejection(host, 'write_note', { path: '../outside.md', content: 'x' }), 'Invalid note path');
  assert.equal(await exists(join(host.home, 'outside.md')), false);
  assert.equal(await rejection(host, 'search_notes', { query: ' ب ' }), 'Enter at least 2 characters to search.');
});
