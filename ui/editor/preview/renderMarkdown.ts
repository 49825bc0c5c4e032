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
      if (data.attrName === 'src' && node.nodeName === 'IMG' && data.attrValue.startsWith('kavro:'))
        data.forceKeepAttr = true;
    });
    return {
      parse: (md) => marked.parse(md, { async: false }) as string,
      // No stylesheet and no style attribute from a note: its CSS would apply to the whole page.
      // No form either: submitting one would take the page away from the app.
      sanitize: (html) =>
        purify.sanitize(html, {
          USE_PROFILES: { html: true },
          ADD_ATTR: ['target', 'rel', 'class'],
          FORBID_TAGS: ['style', 'form'],
          FORBID_ATTR: ['style'],
        }) as string,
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
  return html.replace(
    /<pre><code class="language-mermaid">([\s\S]*?)<\/code><\/pre>/g,
    '<pre class="kavro-mermaid"><code>$1</code></pre>',
  );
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

export const PLAIN_TEXT_NOTICE = 'This note couldn’t be formatted, so it is shown as plain text.';

/** A note as plain text under a notice: what a note that breaks the renderer shows instead. */
export function plainTextHtml(markdown: string): string {
  return `<p class="kavro-render-notice" role="note">${PLAIN_TEXT_NOTICE}</p><pre class="kavro-plain-text">${escapeHtml(markdown)}</pre>`;
}

/**
 * Sanitised HTML of a note, math typeset; diagram fences marked but not drawn. A note the
 * renderer cannot take (nesting deep enough to exhaust the stack) comes back as plain text.
 */
export async function renderMarkdown(markdown: string): Promise<string> {
  // KaTeX loads only for notes that could hold math; if it cannot load, math shows as its source.
  // A renderer that could not load (offline) is asked for again by the next render.
  const renderer = loadRenderer().catch((e: unknown) => {
    rendererLoad = null;
    throw e;
  });
  const [loaded] = await Promise.all([renderer, markdown.includes('$') ? loadMath().catch(() => {}) : null]);
  try {
    const { html: parsed, slots } = parseWithMath(renderMath, () => loaded.parse(markdown));
    const html = loaded.sanitize(markDiagrams(rewriteCallouts(parsed)));
    return insertMath(html, slots);
  } catch {
    return plainTextHtml(markdown);
  }
}
