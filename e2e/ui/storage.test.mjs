// The browser folder sync in Chromium, over the origin-private folder as the handle the
// directory picker would give. The storage modules are built into a small bundle of their
// own and imported into the served app page, whatever the app page mounts.
import { test, before, after } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { openApp } from '../lib/browser.mjs';

const uiDir = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../ui');
let bundle;
let outDir;

before(async () => {
  const vitePath = createRequire(join(uiDir, 'package.json')).resolve('vite');
  const { build } = await import(pathToFileURL(vitePath).href);
  outDir = await mkdtemp(join(tmpdir(), 'kavro-storage-'));
  await build({
    configFile: false,
    root: uiDir,
    logLevel: 'warn',
    define: { 'process.env.NODE_ENV': '"production"' },
    build: {
      outDir,
      emptyOutDir: true,
      target: 'es2022',
      minify: false,
      lib: { entry: join(uiDir, 'storage/index.ts'), formats: ['es'], fileName: () => 'storage.js' },
    },
  });
  bundle = await readFile(join(outDir, 'storage.js'));
});

after(async () => {
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

const routes = {
  '/test/storage.js': (_req, res) => res.writeHead(200, { 'content-type': 'text/javascript' }).end(bundle),
};

async function withPage(fn) {
  const app = await openApp({ routes });
  try {
    await app.page.goto(app.server.url);
    await fn(app.page);
  } finally {
    await app.close();
  }
}

test('scanning a synced folder skips hidden folders, finds b.MD and ignores c.png', async () => {
  await withPage(async (page) => {
    const result = await page.evaluate(async () => {
      const { FolderSync } = await import('/test/storage.js');
      const root = await navigator.storage.getDirectory();
      const put = async (dir, name, text) => {
        const w = await (await dir.getFileHandle(name, { create: true })).createWritable();
        await w.write(text);
        await w.close();
      };
      const hidden = await root.getDirectoryHandle('.hidden', { create: true });
      await put(hidden, 'secret.md', 'no');
      await put(await root.getDirectoryHandle('a', { create: true }), 'b.MD', 'bee');
      await put(root, 'c.png', 'png');
      const sync = new FolderSync();
      const scan = await sync.use(root);
      const restored = await new FolderSync().restore();
      return {
        folders: scan.folders,
        notes: scan.notes.map((n) => [n.name, n.folder, n.content, n.autoNamed]),
        restored,
      };
    });
    assert.deepEqual(result.folders, ['a']);
    assert.deepEqual(result.notes, [['b', 'a', 'bee', false]]);
    assert.equal(result.restored, true, 'the stored handle comes back at start with its permission');
  });
});

test('the store writes notes into the connected folder and renames Plan? → Plan → Plan B', async () => {
  await withPage(async (page) => {
    const steps = await page.evaluate(async () => {
      const { createNotesStore } = await import('/test/storage.js');
      const root = await navigator.storage.getDirectory();
      // The picker is the one thing a headless page cannot show; hand it the private folder.
      window.showDirectoryPicker = async () => root;
      const list = async (dir = root, prefix = '') => {
        const out = [];
        for await (const [name, entry] of dir.entries()) {
          if (entry.kind === 'directory') out.push(`${prefix}${name}/`, ...(await list(entry, `${prefix}${name}/`)));
          else out.push(`${prefix}${name}=${await (await entry.getFile()).text()}`);
        }
        return out.sort();
      };
      const store = createNotesStore({ listenPage: false });
      await store.start();
      await store.connectFolder();
      const id = store.getSnapshot().activeFile.id;
      const seen = [await list()];
      store.renameFile(id, 'Plan?');
      store.updateContent(id, 'the plan');
      await store.flush();
      seen.push(await list());
      store.renameFile(id, 'Plan');
      await store.flush();
      seen.push(await list());
      store.renameFile(id, 'Plan B');
      await store.flush();
      seen.push(await list());
      store.setFolder(id, 'work');
      await store.flush();
      seen.push(await list());
      store.renameFolder('work', 'archive/work');
      await store.flush();
      await store.whenPersisted();
      seen.push(await list());
      store.createFolder('empty');
      store.deleteFolder('archive');
      await store.flush();
      await store.whenPersisted();
      seen.push(await list());
      store.deleteFile(id);
      await store.flush();
      seen.push(await list());
      return { seen, connected: store.getSnapshot().folderConnected };
    });
    assert.equal(steps.connected, true);
    assert.deepEqual(steps.seen, [
      ['Untitled.md='],
      ['Plan.md=the plan'],
      ['Plan.md=the plan'],
      ['Plan-B.md=the plan'],
      ['work/', 'work/Plan-B.md=the plan'],
      ['archive/', 'archive/work/', 'archive/work/Plan-B.md=the plan'],
      ['Plan-B.md=the plan', 'empty/'],
      ['empty/'],
    ]);
  });
});
