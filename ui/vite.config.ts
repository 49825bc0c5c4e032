import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { contentSecurityPolicy } from './csp-plugin.ts';
import { preloadFirstScreenFonts } from './font-preload-plugin.ts';
import { lazyHtmlInMarkdown } from './lazy-html-plugin.ts';
import { precacheChunks } from './precache-plugin.ts';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root: `${here}app`,
  base: '/app/',
  plugins: [react(), contentSecurityPolicy(), preloadFirstScreenFonts(), lazyHtmlInMarkdown(), precacheChunks()],
  publicDir: `${here}app/public`,
  build: {
    outDir: `${here}dist`,
    emptyOutDir: true,
    target: 'es2022',
    // The page runs in current engines only (WebKitGTK, Chromium): no lowering of :dir() and the like.
    cssTarget: ['chrome120', 'safari17', 'firefox120'],
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
  },
  server: { host: '127.0.0.1', fs: { allow: [here] } },
  preview: { host: '127.0.0.1', port: 5173, strictPort: false },
  test: {
    root: here,
    include: ['{app,storage,editor,views,ai,exchange}/**/*.test.{ts,tsx}'],
    environment: 'jsdom',
    setupFiles: [`${here}test-setup.ts`],
  },
});
