import { createHash } from 'node:crypto';
import type { Plugin } from 'vite';

/**
 * Adds the page's Content Security Policy as a meta tag: scripts only from the app itself,
 * plus each inline script (the pre-paint theme script) allowed by its hash.
 */
export function contentSecurityPolicy(): Plugin {
  return {
    name: 'kavro-csp',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        const hashes = [...html.matchAll(/<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)<\/script>/g)].map(
          (m) => `'sha256-${createHash('sha256').update(m[1]).digest('base64')}'`,
        );
        const policy = [
          "default-src 'self'",
          `script-src 'self' ${hashes.join(' ')}`.trim(),
          "style-src 'self' 'unsafe-inline'",
          // A remote image would tell its host who reads which note, and CSS could carry page
          // text out in its address: web images come in only when the reader asks.
          "img-src 'self' data: blob:",
          "font-src 'self' data:",
          "connect-src 'self' https: http://127.0.0.1:* http://localhost:*",
          "worker-src 'self' blob:",
          "frame-src 'none'",
          "object-src 'none'",
          "base-uri 'self'",
        ].join('; ');
        return html.replace(
          '<meta charset="utf-8" />',
          `<meta charset="utf-8" />\n    <meta http-equiv="Content-Security-Policy" content="${policy}" />`,
        );
      },
    },
  };
}
