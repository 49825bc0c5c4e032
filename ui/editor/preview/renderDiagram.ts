/** Draws Mermaid diagrams; Mermaid loads on first use and is set up once. */
import { escapeHtml } from '../math';

type MermaidApi = typeof import('mermaid').default;

let mermaidLoad: Promise<MermaidApi> | null = null;
let counter = 0;

function loadMermaid(): Promise<MermaidApi> {
  mermaidLoad ??= import('mermaid').then(({ default: mermaid }) => {
    mermaid.initialize({ startOnLoad: false, securityLevel: 'strict', theme: 'neutral' });
    return mermaid;
  });
  return mermaidLoad;
}

/** The diagram's SVG markup, or an error block. Never rejects. */
export async function renderDiagram(source: string): Promise<string> {
  let id = '';
  try {
    const mermaid = await loadMermaid();
    counter += 1;
    id = `kavro-mermaid-${counter}`;
    const { svg } = await mermaid.render(id, source);
    return svg;
  } catch (e) {
    // A failed render can leave its scratch element behind in the page.
    if (id) document.getElementById(`d${id}`)?.remove();
    const message = e instanceof Error && e.message ? e.message : typeof e === 'string' && e ? e : 'Invalid diagram';
    return `<pre class="kavro-mermaid-error">${escapeHtml(message)}</pre>`;
  }
}
