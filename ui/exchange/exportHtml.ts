/** Standalone HTML page and rich-text copy of one note. */
import { renderMarkdown } from '../editor/preview/renderMarkdown';
import { isImageRef, resolveImage } from '../storage/images';
import { download } from './download';

/** Base address of the public package CDN that exported pages load KaTeX's stylesheet and Mermaid from. */
export const PACKAGE_CDN: string = import.meta.env?.VITE_KAVRO_PACKAGE_CDN ?? 'https://cdn.jsdelivr.net';

export const EXPORT_STYLESHEET = [
  ':root{color-scheme:light dark}',
  'body{max-width:46rem;margin:3rem auto;padding:0 1.25rem;font-family:Georgia,"Times New Roman",serif;font-size:1.15rem;line-height:1.7;color:#24221e;background:#faf9f4}',
  '@media (prefers-color-scheme: dark){body{color:#d7d4ca;background:#1a1917}}',
  'h1,h2,h3{line-height:1.25}',
  'a{color:#2f6f4f}',
  'pre{background:rgba(128,128,128,.12);padding:1em;border-radius:8px;overflow-x:auto}',
  'code{font-family:ui-monospace,monospace;font-size:.9em}',
  'blockquote{border-inline-start:3px solid rgba(128,128,128,.4);padding-inline-start:1em;color:inherit;opacity:.85}',
  'img{max-width:100%;border-radius:8px}',
  'table{border-collapse:collapse}',
  'th,td{border:1px solid rgba(128,128,128,.4);padding:.4em .7em}',
].join('\n');

async function blobUrlToDataUrl(url: string): Promise<string> {
  const blob = await (await fetch(url)).blob();
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

/** The note rendered for leaving the app: images inlined, diagrams left for Mermaid to draw. */
export async function renderForExport(markdown: string): Promise<string> {
  const template = document.createElement('template');
  template.innerHTML = await renderMarkdown(markdown);
  const root = template.content;
  for (const img of Array.from(root.querySelectorAll('img'))) {
    const src = img.getAttribute('src') ?? '';
    if (!isImageRef(src)) continue;
    try {
      const url = await resolveImage(src);
      if (url) img.setAttribute('src', await blobUrlToDataUrl(url));
    } catch {
      // An image that cannot be read keeps its reference.
    }
  }
  for (const block of Array.from(root.querySelectorAll('pre.kavro-mermaid'))) {
    const pre = document.createElement('pre');
    pre.className = 'mermaid';
    pre.textContent = block.textContent ?? '';
    block.replaceWith(pre);
  }
  return template.innerHTML;
}

/** The standalone page, line by line. */
export function htmlPage(name: string, body: string, cdn = PACKAGE_CDN): string {
  return [
    '<!DOCTYPE html>',
    '<html lang="en">',
    '<head>',
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    `<title>${name.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`)}</title>`,
    `<link rel="stylesheet" href="${cdn}/npm/katex@0.16/dist/katex.min.css">`,
    `<style>\n${EXPORT_STYLESHEET}\n</style>`,
    '</head>',
    '<body>',
    body,
    `<script type="module">import mermaid from "${cdn}/npm/mermaid@11/dist/mermaid.esm.min.mjs"; mermaid.initialize({ startOnLoad: true });</script>`,
    '</body>',
    '</html>',
    '',
  ].join('\n');
}

export function exportFileName(name: string): string {
  return `${name || 'note'}.html`;
}

export async function exportAsHtml(name: string, markdown: string): Promise<void> {
  download(exportFileName(name), htmlPage(name, await renderForExport(markdown)), 'text/html');
}

/** Copies the note as HTML plus its Markdown as plain text; false when refused. */
export async function copyAsRichText(markdown: string): Promise<boolean> {
  try {
    const html = await renderForExport(markdown);
    await navigator.clipboard.write([
      new ClipboardItem({
        'text/html': new Blob([html], { type: 'text/html' }),
        'text/plain': new Blob([markdown], { type: 'text/plain' }),
      }),
    ]);
    return true;
  } catch {
    return false;
  }
}
