/**
 * Standalone HTML page and rich-text copy of one note. The page needs no network: math comes
 * with KaTeX's stylesheet and fonts inside it, diagrams are drawn to SVG at export.
 */
import type { DirMode } from '../editor/direction';
import { renderMarkdown } from '../editor/preview/renderMarkdown';
import { renderDiagram } from '../editor/preview/renderDiagram';
import { isImageRef, resolveImage } from '../storage/images';
import { download } from './download';

// Always the light reading palette: a page read or printed elsewhere has no app theme to follow.
export const EXPORT_STYLESHEET = [
  ':root{color-scheme:light}',
  'body{max-width:46rem;margin:3rem auto;padding:0 1.25rem;font-family:Georgia,"Times New Roman",serif;font-size:1.15rem;line-height:1.7;color:#24221e;background:#faf9f4}',
  'h1,h2,h3{line-height:1.25}',
  'a{color:#2f6f4f}',
  'pre{background:rgba(128,128,128,.12);padding:1em;border-radius:8px;overflow-x:auto}',
  'code{font-family:ui-monospace,monospace;font-size:.9em}',
  'blockquote{border-inline-start:3px solid rgba(128,128,128,.4);padding-inline-start:1em;color:inherit;opacity:.85}',
  'img{max-width:100%;border-radius:8px}',
  '.kavro-diagram svg{max-width:100%;height:auto}',
  'table{border-collapse:collapse}',
  'th,td{border:1px solid rgba(128,128,128,.4);padding:.4em .7em}',
].join('\n');

/** Draws one diagram's source as SVG markup (or its error block). */
export type DiagramDrawer = (source: string) => Promise<string>;

async function blobUrlToDataUrl(url: string): Promise<string> {
  const blob = await (await fetch(url)).blob();
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

/** Blocks inside the top-level ones that take their own direction, as in the reading view. */
const DIRECTED_INNER_BLOCKS = 'li, th, td, blockquote > p';

/**
 * The note rendered for leaving the app: images inlined, diagrams drawn, each block and list
 * item in its own direction (or the note's fixed one).
 */
export async function renderForExport(
  markdown: string,
  dir: DirMode = 'auto',
  drawDiagram: DiagramDrawer = (s) => renderDiagram(s, 'light'),
): Promise<string> {
  const template = document.createElement('template');
  template.innerHTML = await renderMarkdown(markdown);
  const root = template.content;
  for (const block of [...Array.from(root.children), ...Array.from(root.querySelectorAll(DIRECTED_INNER_BLOCKS))])
    block.setAttribute('dir', dir);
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
    const figure = document.createElement('div');
    figure.className = 'kavro-diagram';
    figure.setAttribute('dir', 'ltr');
    figure.innerHTML = await drawDiagram(block.textContent ?? '');
    block.replaceWith(figure);
  }
  return template.innerHTML;
}

/** True when the rendered note holds math, which needs KaTeX's stylesheet. */
export function hasMath(html: string): boolean {
  return /class="katex/.test(html);
}

/** The standalone page, line by line; `inlineCss` (KaTeX's, for math) goes in a style of its own. */
export function htmlPage(name: string, body: string, inlineCss = ''): string {
  return [
    '<!DOCTYPE html>',
    '<html lang="en">',
    '<head>',
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    `<title>${name.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`)}</title>`,
    ...(inlineCss ? [`<style>\n${inlineCss}\n</style>`] : []),
    `<style>\n${EXPORT_STYLESHEET}\n</style>`,
    '</head>',
    '<body>',
    body,
    '</body>',
    '</html>',
    '',
  ].join('\n');
}

export function exportFileName(name: string): string {
  return `${name || 'note'}.html`;
}

export async function exportAsHtml(name: string, markdown: string, dir: DirMode = 'auto'): Promise<void> {
  const body = await renderForExport(markdown, dir);
  const css = hasMath(body) ? await (await import('./katexCss')).embeddedKatexCss() : '';
  download(exportFileName(name), htmlPage(name, body, css), 'text/html');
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
