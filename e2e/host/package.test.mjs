// The Debian package as a user gets it: unpacked with dpkg -x, its kavro starts in a real
// window, finds the kavro-mcp it ships, and its desktop entry names what the package holds.
import { test, before, after } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readdir, readFile, rm, writeFile, access } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildDir, launchHost } from '../lib/host.mjs';

const exists = (p) =>
  access(p).then(
    () => true,
    () => false,
  );

let root;
let host;
before(async () => {
  const debs = (await readdir(buildDir)).filter((f) => /^kavro_.*\.deb$/.test(f)).sort();
  assert.ok(debs.length, `no kavro_*.deb in ${buildDir}: build it with make package`);
  root = await mkdtemp(join(tmpdir(), 'kavro-deb-'));
  execFileSync('dpkg', ['-x', join(buildDir, debs.at(-1)), root]);
  host = await launchHost({ binary: join(root, 'usr/bin/kavro') });
});
after(async () => {
  await host?.close();
  if (root) await rm(root, { recursive: true, force: true });
});

test('the desktop entry starts a program and shows an icon that the package installs', async () => {
  const entry = await readFile(join(root, 'usr/share/applications/com.kavro.app.desktop'), 'utf8');
  const field = (key) => entry.match(new RegExp(`^${key}=(.*)$`, 'm'))?.[1];
  assert.equal(field('Exec'), 'kavro');
  assert.ok(await exists(join(root, 'usr/bin', field('Exec'))));
  for (const size of ['32x32', '128x128', '256x256'])
    assert.ok(await exists(join(root, `usr/share/icons/hicolor/${size}/apps/${field('Icon')}.png`)), size);
  const metainfo = await readFile(join(root, 'usr/share/metainfo/com.kavro.app.metainfo.xml'), 'utf8');
  assert.match(metainfo, /<launchable type="desktop-id">com\.kavro\.app\.desktop<\/launchable>/);
});

test('the unpacked kavro runs its page and connects AI clients to the kavro-mcp beside it', async () => {
  const config = await host.invokeHost('connect_mcp', { client: 'cursor' });
  const entry = JSON.parse(await readFile(config, 'utf8')).mcpServers.kavro;
  assert.equal(entry.command, join(root, 'usr/bin/kavro-mcp'));
  assert.deepEqual(entry.args, [host.notesDir]);

  // The packaged search server answers the window's search.
  await writeFile(join(host.notesDir, 'lentils.md'), '# Soup\n\nRed lentils and cumin\n');
  const found = JSON.parse(await host.invokeHost('search_notes', { query: 'lentils', limit: 3 }));
  assert.deepEqual(
    found.results.map((r) => r.path),
    ['lentils.md'],
  );
});
