/**
 * The one Markdown-to-HTML pipeline (reading view, HTML export, rich copy):
 * marked (GFM, line breaks, math typeset to placeholders outside code), callouts, diagram
 * fences marked for later drawing, DOMPurify, then math back in.
 */
import { escapeHtml, loadMath, renderMath } from '../math';
import { mathExtensions, parseWithMath } from './mathSyntax';

type Renderer = { parse(markdown: string): string; sanitize(html: string): string };

const PLACEHOLDER = /%%KAVROMATH(\d+)%%/g;
let rendererLoad: Promise<Renderer> | null = null;

function loadRenderer(): Promise<Renderer> {
  rendererLoad ??= Promise.all([import('marked'), import('dompurify')]).then(([{ Marked }, purifyModule]) => {
    const marked = new Marked({ gfm: true, breaks: true, extensions: mathExtensions });
    const purify = purifyModule.default;
    // Image references to the image store must survive until the view resolves them.
    purify.addHook('uponSanitizeAttribute', (node, data) => {
      if (data.attrName === 'src' && node.nodeName === 'IMG' && data.attrValue.startsWith('kavro:')) data.forceKeepAttr = true;
    });
    return {
      parse: (md) => marked.parse(md, { async: false }) as string,
      sanitize: (html) => purify.sanitize(html, { USE_PROFILES: { html: true }, ADD_ATTR: ['target', 'rel', 'class'] }) as string,
    };
  });
  return rendererLoad;
}

export function rewriteCallouts(html: string): string {
  return html.replace(/<blockquote>\s*<p>\[!(\w+)\]([^<\n]*)(?:<br>)?/gi, (_m, type: string, rest: string) => {
    const title = rest.trim() || type;
    return `<blockquote class="kavro-callout kavro-callout-${type.toLowerCase()}"><p class="kavro-callout-title">${title}</p><p>`;
  });
}

export function markDiagrams(html: string): string {
  return html.replace(/<pre><code class="language-mermaid">([\s\S]*?)<\/code><\/pre>/g, '<pre class="kavro-mermaid"><code>$1</code></pre>');
}

/**
 * Puts the typeset math back after sanitising. Placeholders are replaced in text
 * nodes only: KaTeX markup spliced into an attribute value would break out of it,
 * so a placeholder inside an attribute is simply removed.
 */
export function insertMath(html: string, slots: readonly string[]): string {
  if (!html.includes('%%KAVROMATH')) return html;
  const template = document.createElement('template');
  template.innerHTML = html;
  const walker = document.createTreeWalker(template.content, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  const texts: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeType === Node.TEXT_NODE) {
      if (node.nodeValue?.includes('%%KAVROMATH')) texts.push(node as Text);
    } else {
      for (const attr of Array.from((node as Element).attributes)) {
        if (attr.value.includes('%%KAVROMATH')) attr.value = attr.value.replace(PLACEHOLDER, '');
      }
    }
  }
  for (const text of texts) {
    const holder = document.createElement('template');
    holder.innerHTML = escapeHtml(text.nodeValue ?? '').replace(PLACEHOLDER, (_m, n: string) => slots[Number(n)] ?? '');
    text.replaceWith(holder.content);
  }
  return template.innerHTML;
}

/** Sanitised HTML of a note, math typeset; diagram fences marked but not drawn. */
export async function renderMarkdown(markdown: string): Promise<string> {
  // KaTeX loads only for notes that could hold math; if it cannot load, math shows as its source.
  // A renderer that could not load (offline) is asked for again by the next render.
  const renderer = loadRenderer().catch((e: unknown) => {
    rendererLoad = null;
    throw e;
  });
  const [loaded] = await Promise.all([renderer, markdown.includes('$') ? loadMath().catch(() => {}) : null]);
  const { html: parsed, slots } = parseWithMath(renderMath, () => loaded.parse(markdown));
  const html = loaded.sanitize(markDiagrams(rewriteCallouts(parsed)));
  return insertMath(html, slots);
}
