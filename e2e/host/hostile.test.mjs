// Hostile notes in the real window: the table of vectors in the reading view with a probe that
// must never fire, and a note that breaks the parsers lying in the notes folder at start-up.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { appUrl, launchHost, waitUntil } from '../lib/host.mjs';
import { shareFragment } from '../lib/browser.mjs';
import { dangerIn, hostileVectors } from '../lib/hostile.mjs';

const CTRL = '\uE009';

async function chord(host, ...keys) {
  const actions = [
    ...keys.map((value) => ({ type: 'keyDown', value })),
    ...[...keys].reverse().map((value) => ({ type: 'keyUp', value })),
  ];
  await host.session('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await host.session('DELETE', '/actions');
}

const notesFolder = async (home) => {
  await mkdir(join(home, 'Kavro'), { recursive: true });
};

test('no vector of the table runs script or fires a probe in the real window', async () => {
  const hits = [];
  const probeServer = createServer((req, res) => {
    hits.push(req.url);
    res.writeHead(200, { 'content-type': 'image/png' }).end();
  });
  await new Promise((ok) => probeServer.listen(0, '127.0.0.1', ok));
  const base = `http://127.0.0.1:${probeServer.address().port}/probe/`;
  const host = await launchHost({ prepareHome: notesFolder });
  try {
    await host.eval("(localStorage.setItem('kavro.onboarded', '1'), true)");
    const note = hostileVectors((name) => base + name)
      .map(([name, text]) => `## ${name}\n\n${text}`)
      .join('\n\n');
    await host.session('POST', '/url', { url: `${appUrl}#${await shareFragment(`# Hostile\n\n${note}`)}` });
    await waitUntil(() => host.eval("!!document.querySelector('.kavro-page-question button[type=submit]')"), {
      timeout: 20000,
      what: 'the question before a shared note opens',
    });
    await host.eval("(document.querySelector('.kavro-page-question button[type=submit]').click(), true)");
    await waitUntil(
      () => host.eval("document.querySelector('.cm-content')?.textContent.includes('Hostile') ?? false"),
      { timeout: 20000, what: 'the hostile note' },
    );
    await host.eval("(document.querySelector('.cm-content').focus(), true)");
    await chord(host, CTRL, 'e');
    await waitUntil(
      () =>
        host.eval(
          "!!document.querySelector('article.kavro-prose pre.kavro-mermaid svg, article.kavro-prose .kavro-mermaid-error')",
        ),
      { timeout: 30000, what: 'the reading view with its diagrams' },
    );
    // Handlers an image's load or error would run have run once every image is done.
    await waitUntil(() => host.eval('[...document.images].every((img) => img.complete)'), {
      timeout: 20000,
      what: 'the images to load or fail',
    });
    await host.afterFrames();
    assert.equal(await host.eval('window.__pwned === undefined'), true);
    const html = await host.eval("document.querySelector('article.kavro-prose').innerHTML");
    assert.deepEqual(await host.eval(`(${dangerIn.toString()})(${JSON.stringify(html)})`), []);
    assert.equal(await host.eval("getComputedStyle(document.querySelector('header')).display !== 'none'"), true);
    assert.deepEqual(hits, []);
  } catch (e) {
    e.message += `\n--- host output ---\n${host.log.slice(-3000)}`;
    throw e;
  } finally {
    await host.close();
    await new Promise((ok) => probeServer.close(ok));
  }
});

// Such a file once blanked the window at every start, even after it was deleted.
test('a note in the folder that breaks the parsers leaves start-up and the other notes usable', async () => {
  const stars = '*'.repeat(100_000) + 'x' + '*'.repeat(100_000);
  const host = await launchHost({
    prepareHome: async (home) => {
      await mkdir(join(home, 'Kavro'), { recursive: true });
      await writeFile(join(home, 'Kavro', 'Deep.md'), stars);
      await writeFile(join(home, 'Kavro', 'Plain.md'), '# Plain\n\nStill here.');
    },
  });
  try {
    for (let start = 0; start < 2; start++) {
      await waitUntil(
        () =>
          host.eval("!!document.querySelector('.kavro-header') && !!document.querySelector('#root')?.children.length"),
        { timeout: 30000, what: 'the app' },
      );
      const listed = await host.invokeHost('list_notes');
      assert.deepEqual(listed.map((n) => n.path).sort(), ['Deep.md', 'Plain.md']);
      await waitUntil(() => host.eval("!!document.querySelector('.cm-content, .kavro-home')"), {
        timeout: 30000,
        what: 'a note or the home view',
      });
      if (start === 0) await host.restart();
    }
  } catch (e) {
    e.message += `\n--- host output ---\n${host.log.slice(-3000)}`;
    throw e;
  } finally {
    await host.close();
  }
});

test('the host fetches a web image the page asks for, and refuses what is no image or too large', async () => {
  const png = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=',
    'base64',
  );
  const seen = [];
  const images = createServer((req, res) => {
    seen.push({ url: req.url, cookie: req.headers.cookie ?? null, referer: req.headers.referer ?? null });
    if (req.url === '/a.png') return res.writeHead(200, { 'content-type': 'image/png' }).end(png);
    if (req.url === '/page') return res.writeHead(200, { 'content-type': 'text/html' }).end('<p>hi</p>');
    if (req.url === '/huge.png') {
      res.writeHead(200, { 'content-type': 'image/png' });
      const chunk = Buffer.alloc(1 << 20);
      let sent = 0;
      const more = () => {
        while (sent < 40 && res.write(chunk)) sent++;
        if (sent >= 40) res.end();
        else res.once('drain', more);
      };
      res.on('error', () => {});
      return more();
    }
    res.writeHead(404).end();
  });
  await new Promise((ok) => images.listen(0, '127.0.0.1', ok));
  const base = `http://127.0.0.1:${images.address().port}`;
  const host = await launchHost();
  const refusal = (args) =>
    host.invokeHost('fetch_web_image', args).then(
      () => 'resolved',
      (e) => e.rejection,
    );
  try {
    assert.deepEqual(await host.invokeHost('fetch_web_image', { url: `${base}/a.png` }), {
      mime: 'image/png',
      data: png.toString('base64'),
    });
    assert.deepEqual(seen[0], { url: '/a.png', cookie: null, referer: null });
    assert.equal(await refusal({ url: `${base}/page` }), 'That address is not an image.');
    assert.equal(await refusal({ url: `${base}/missing.png` }), 'The image answered 404.');
    assert.equal(await refusal({ url: `${base}/huge.png` }), 'The image is larger than 10 MB.');
    assert.equal(
      await refusal({ url: 'file:///etc/hostname' }),
      'Only images from http and https addresses can be loaded.',
    );
  } finally {
    await host.close();
    await new Promise((ok) => images.close(ok));
  }
});
