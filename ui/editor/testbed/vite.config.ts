// Builds the editor testbed on its own: `npx vite build --config editor/testbed/vite.config.ts --outDir <dir>`.
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { lazyHtmlInMarkdown } from '../../lazy-html-plugin.ts';

const here = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root: here,
  base: '/app/',
  plugins: [react(), lazyHtmlInMarkdown()],
  build: {
    emptyOutDir: true,
    target: 'es2022',
    // The page runs in current engines only (WebKitGTK, Chromium): no lowering of :dir() and the like.
    cssTarget: ['chrome120', 'safari17', 'firefox120'],
    chunkSizeWarningLimit: 4096,
    rollupOptions: { input: { index: `${here}index.html`, plain: `${here}plain.html` } },
  },
});
