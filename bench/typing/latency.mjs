// Key press to the frame after it, measured in the page: the keydown's time stamp to a
// message posted from the next animation frame, which arrives after its style, layout and paint.

/** Presses `warmup + keys` letters in `page` (Playwright) and returns the latencies in ms after the warm-up. */
export async function keyLatencies(page, { keys, warmup = 30, letters = 'typing in the middle of a long note ' }) {
  await page.evaluate(() => {
    window.__lat = [];
    window.addEventListener(
      'keydown',
      (e) => {
        const t0 = e.timeStamp;
        requestAnimationFrame(() => {
          const ch = new MessageChannel();
          ch.port1.onmessage = () => window.__lat.push(performance.now() - t0);
          ch.port2.postMessage(0);
        });
      },
      true,
    );
  });
  for (let i = 0; i < warmup + keys; i++) {
    const c = letters[i % letters.length];
    await page.keyboard.press(c === ' ' ? 'Space' : c);
    await page.waitForFunction((n) => window.__lat.length >= n, i + 1, { polling: 'raf' });
  }
  return (await page.evaluate(() => window.__lat)).slice(warmup);
}

/** The p-th percentile (0–100) of the values. */
export function percentile(xs, p) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
}
