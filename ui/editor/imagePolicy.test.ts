import { describe, expect, it } from 'vitest';
import {
  allowWebImages,
  holdImages,
  imageKind,
  imagePlaceholder,
  loadWebImage,
  webImagesAllowed,
  WEB_IMAGE_CAP_BYTES,
} from './imagePolicy';

describe('imageKind', () => {
  it.each([
    ['kavro:img_1', 'store'],
    ['data:image/png;base64,AAAA', 'inline'],
    ['blob:http://127.0.0.1/x', 'inline'],
    ['https://tracker.example/open.png?who=reader', 'web'],
    ['HTTP://x.example/a.png', 'web'],
    ['//x.example/a.png', 'web'],
    ['  https://x.example/a.png', 'web'],
    ['data:text/html,<b>x</b>', 'other'],
    ['no-such-image.png', 'other'],
    ['/app/icon.svg', 'other'],
  ])('%s is %s', (src, kind) => {
    expect(imageKind(src)).toBe(kind);
  });
});

describe('holdImages', () => {
  it('moves every address but inline ones out of src, so drawing the HTML fetches nothing', () => {
    const held = holdImages(
      '<p><img src="https://t.example/p.png" srcset="https://t.example/p2.png 2x" alt="a"><img src="kavro:img_1"><img src="data:image/gif;base64,R0lG"></p>',
    );
    const el = document.createElement('div');
    el.innerHTML = held;
    const [web, store, inline] = Array.from(el.querySelectorAll('img'));
    expect([web.getAttribute('src'), web.getAttribute('srcset'), web.dataset.kavroSrc]).toEqual([
      null,
      null,
      'https://t.example/p.png',
    ]);
    expect([store.getAttribute('src'), store.dataset.kavroSrc]).toEqual([null, 'kavro:img_1']);
    expect(inline.getAttribute('src')).toBe('data:image/gif;base64,R0lG');
  });
});

describe('placeholders', () => {
  it('names the host of a web image and offers to load; a missing one shows its alt text', () => {
    let asked = 0;
    const web = imagePlaceholder('Chart', 'https://cdn.example.org/c.png', () => asked++);
    expect(web.textContent).toBe('Image from cdn.example.orgLoad images from the web');
    web.querySelector('button')!.click();
    expect(asked).toBe(1);
    expect(imagePlaceholder('A diagram', 'kavro:img_gone').textContent).toBe('A diagram');
    expect(imagePlaceholder('', 'kavro:img_gone').textContent).toBe('Missing image');
  });

  it('remembers the choice per note', () => {
    expect(webImagesAllowed('n1')).toBe(false);
    allowWebImages('n1');
    expect([webImagesAllowed('n1'), webImagesAllowed('n2'), webImagesAllowed(undefined)]).toEqual([true, false, false]);
  });
});

describe('loadWebImage', () => {
  it('asks the host inside the desktop app, and nothing else', async () => {
    const calls: unknown[] = [];
    window.__KAVRO_HOST__ = {
      invoke: async (command: string, args?: Record<string, unknown>) => (
        calls.push([command, args]),
        { mime: 'image/gif', data: 'R0lGODlh' }
      ),
    };
    const fetcher = (async () => {
      throw new Error('fetched from the page');
    }) as typeof fetch;
    try {
      const url = await loadWebImage('https://host.example/through-host.gif', fetcher);
      expect(url).toMatch(/^blob:/);
      expect(calls).toEqual([['fetch_web_image', { url: 'https://host.example/through-host.gif' }]]);
    } finally {
      delete window.__KAVRO_HOST__;
    }
  });

  const streamed = (bytes: number, headers: Record<string, string>) => {
    let sent = 0;
    const body = new ReadableStream<Uint8Array>({
      pull(c) {
        if (sent >= bytes) return c.close();
        const n = Math.min(1 << 20, bytes - sent);
        sent += n;
        c.enqueue(new Uint8Array(n));
      },
    });
    return async () => new Response(body, { headers });
  };

  it('asks without cookies or referrer and gives a blob address', async () => {
    let init: RequestInit | undefined;
    const fetcher = (async (_u: RequestInfo | URL, i?: RequestInit) => {
      init = i;
      return new Response(new Uint8Array(8), { headers: { 'content-type': 'image/png' } });
    }) as typeof fetch;
    expect(await loadWebImage('https://a.example/one.png', fetcher)).toMatch(/^blob:/);
    expect(init).toMatchObject({ credentials: 'omit', referrerPolicy: 'no-referrer' });
  });

  it.each([
    [
      'larger than the cap without saying so',
      'https://a.example/big.png',
      streamed(WEB_IMAGE_CAP_BYTES + 1, { 'content-type': 'image/png' }),
      'The image is too large.',
    ],
    [
      'declaring a size over the cap',
      'https://a.example/big2.png',
      streamed(10, { 'content-type': 'image/png', 'content-length': String(WEB_IMAGE_CAP_BYTES * 4) }),
      'The image is too large.',
    ],
    [
      'not an image',
      'https://a.example/page',
      streamed(10, { 'content-type': 'text/html' }),
      'That address is not an image.',
    ],
  ])('refuses a response %s', async (_label, url, fetcher, message) => {
    await expect(loadWebImage(url, fetcher as unknown as typeof fetch)).rejects.toThrow(message);
  });
});
