// The workspace, git and AI-client commands through the real window's bridge, with real
// git, and the configuration they write started the way an AI client starts it.
import { test, before, after } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { access, mkdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { launchHost, buildDir, HostCommandError } from '../lib/host.mjs';

const run = promisify(execFile);
const exists = (p) =>
  access(p).then(
    () => true,
    () => false,
  );

// The command must reject with exactly this text.
const refuses = (command, args, text) =>
  assert.rejects(host.invokeHost(command, args), (e) => {
    assert.ok(e instanceof HostCommandError, String(e));
    assert.equal(e.rejection, text);
    return true;
  });

let host;
before(async () => {
  // The test's own git configuration stays out of the host's git runs.
  host = await launchHost({ env: { GIT_CONFIG_NOSYSTEM: '1', GIT_CONFIG_GLOBAL: '/dev/null' } });
});
after(async () => {
  await host?.close();
});

test('a fresh notes folder is linked to a remote with real git', async () => {
  const notesDir = host.notesDir;
  assert.deepEqual(await host.invokeHost('get_workspace'), { notesDir, isRepo: false, remote: null });

  await refuses('connect_github', { url: '  ' }, 'Please enter a repository URL.');
  await refuses('connect_github', { url: ' --upload-pack=touch x' }, 'A repository URL can\'t begin with "-".');
  assert.equal(await exists(join(notesDir, '.git')), false);

  const linked = await host.invokeHost('connect_github', { url: ' https://github.com/ana/notes.git\n' });
  assert.deepEqual(linked, { notesDir, isRepo: true, remote: 'https://github.com/ana/notes.git' });
  const { stdout } = await run('git', ['-C', notesDir, 'remote', 'get-url', 'origin']);
  assert.equal(stdout, 'https://github.com/ana/notes.git\n');

  const relinked = await host.invokeHost('connect_github', { url: 'git@github.com:ana/notes.git' });
  assert.equal(relinked.remote, 'git@github.com:ana/notes.git');
  assert.deepEqual(await host.invokeHost('get_workspace'), relinked);
});

test('connecting an AI client writes the packaged server entry, and that entry starts a working server', async () => {
  const cursorFile = join(host.home, '.cursor/mcp.json');
  await mkdir(dirname(cursorFile), { recursive: true });
  await writeFile(cursorFile, '{"mcpServers": {"zed": {"command": "zed-mcp", "args": []}}, "theme": "dark"}');

  assert.equal(await host.invokeHost('connect_mcp', { client: 'cursor' }), cursorFile);
  const text = await readFile(cursorFile, 'utf8');
  const config = JSON.parse(text);
  const entry = {
    args: [host.notesDir],
    command: join(buildDir, 'bin/kavro-mcp'),
    env: {
      KAVRO_EMBEDDINGS: 'local',
      KAVRO_MODEL_CACHE: join(host.dataDir, 'models'),
      KAVRO_ORT_WASM_DIR: join(buildDir, 'share/kavro/ort'),
    },
  };
  assert.deepEqual(config, { mcpServers: { kavro: entry, zed: { args: [], command: 'zed-mcp' } }, theme: 'dark' });
  assert.equal(text, JSON.stringify(config, null, 2));

  const claudeFile = join(host.home, '.config/Claude/claude_desktop_config.json');
  await refuses('connect_mcp', { client: 'Claude' }, 'Unknown client: Claude');
  assert.equal(await exists(claudeFile), false);
  assert.equal(await host.invokeHost('connect_mcp', { client: 'claude' }), claudeFile);
  assert.deepEqual(JSON.parse(await readFile(claudeFile, 'utf8')), { mcpServers: { kavro: entry } });

  // Start the server exactly as the entry says, the way a client does, and talk to it.
  await writeFile(join(host.notesDir, 'garden.md'), '# Garden\n\nPlant the tomatoes in May.\n');
  const client = new Client({ name: 'workspace-e2e', version: '1.0.0' });
  const transport = new StdioClientTransport({
    command: entry.command,
    args: entry.args,
    env: { ...process.env, HOME: host.home, ...entry.env },
    stderr: 'pipe',
  });
  await client.connect(transport);
  try {
    const { tools } = await client.listTools();
    assert.ok(tools.length > 0, 'the server offers tools');
  } finally {
    await client.close();
  }
});
