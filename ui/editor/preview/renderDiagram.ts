/** Draws Mermaid diagrams; Mermaid loads on first use and is set up once per theme. */
import { escapeHtml } from '../math';

type MermaidApi = typeof import('mermaid').default;
export type DiagramTheme = 'light' | 'dark';

/**
 * Settings a diagram's own `%%{init: …}%%` may not change. Beyond Mermaid's defaults: anything
 * that carries CSS, which would reach the whole page (it once hid the header and read the page's
 * fields through attribute selectors).
 */
export const MERMAID_SECURE_KEYS = [
  'secure',
  'securityLevel',
  'startOnLoad',
  'maxTextSize',
  'suppressErrorRendering',
  'maxEdges',
  'themeCSS',
  'themeVariables',
  'fontFamily',
];

let mermaidLoad: Promise<MermaidApi> | null = null;
let counter = 0;
// Mermaid's theme is global: renders take turns, each with its theme set just before it.
let queue: Promise<unknown> = Promise.resolve();

function loadMermaid(): Promise<MermaidApi> {
  mermaidLoad ??= import('mermaid').then(
    ({ default: mermaid }) => mermaid,
    (e: unknown) => {
      mermaidLoad = null; // the next diagram asks again
      throw e;
    },
  );
  return mermaidLoad;
}

const MERMAID_THEMES: Record<DiagramTheme, 'neutral' | 'dark'> = { light: 'neutral', dark: 'dark' };

/** The short message a reader is shown for a diagram that does not draw. */
export function diagramErrorMessage(error: unknown, source: string): string {
  const raw = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  const line = /\bline (\d+)/i.exec(raw);
  if (line) {
    const lines = source.split('\n');
    const last = lines.findLastIndex((l) => l.trim() !== '') + 1;
    // A diagram cut short is reported past its end: the fault is on its last line.
    const n = Math.min(Number(line[1]), Math.max(last, 1));
    const text = lines[n - 1]?.trim();
    return text ? `This diagram has an error on line ${n}: “${text}”` : `This diagram has an error on line ${n}.`;
  }
  if (/no diagram type detected/i.test(raw))
    return 'This diagram has an error: its first line names no kind of diagram (such as “graph TD”).';
  const first = raw.split('\n')[0].trim();
  if (!first) return 'This diagram has an error.';
  return `This diagram has an error: ${first.length > 120 ? `${first.slice(0, 119)}…` : first}`;
}

type Drawn = { svg: string } | { error: string; unavailable?: boolean };

/** Shown in place of a diagram while Mermaid cannot be loaded (offline). */
export const DIAGRAMS_UNAVAILABLE =
  'This diagram is drawn once the diagram renderer can load. Check your connection; it tries again by itself.';

/** The diagram's SVG markup in the given theme, or an error block with its source. Never rejects. */
export async function renderDiagram(source: string, theme: DiagramTheme = 'light'): Promise<string> {
  const drawn = await inTurn(source, theme);
  return 'svg' in drawn ? drawn.svg : drawn.error;
}

/**
 * The diagram drawn in both themes, for the stylesheet to show the one in use (the light one
 * in print); the error block alone when it does not draw, with `retry` set when that was only
 * for want of the renderer. Never rejects.
 */
export async function renderThemedDiagram(source: string): Promise<{ html: string; retry: boolean }> {
  const light = await inTurn(source, 'light');
  if (!('svg' in light)) return { html: light.error, retry: light.unavailable === true };
  const dark = await inTurn(source, 'dark');
  if (!('svg' in dark)) return { html: light.svg, retry: false };
  return {
    html: `<div class="kavro-mermaid-light">${light.svg}</div><div class="kavro-mermaid-dark">${dark.svg}</div>`,
    retry: false,
  };
}

function inTurn(source: string, theme: DiagramTheme): Promise<Drawn> {
  const turn = queue.then(() => draw(source, theme));
  queue = turn;
  return turn;
}

async function draw(source: string, theme: DiagramTheme): Promise<Drawn> {
  let mermaid: MermaidApi;
  try {
    mermaid = await loadMermaid();
  } catch {
    return {
      error: `<div class="kavro-mermaid-error" role="note"><p>${escapeHtml(DIAGRAMS_UNAVAILABLE)}</p></div>`,
      unavailable: true,
    };
  }
  let id = '';
  try {
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: 'strict',
      theme: MERMAID_THEMES[theme],
      secure: MERMAID_SECURE_KEYS,
    });
    counter += 1;
    id = `kavro-mermaid-${counter}`;
    const { svg } = await mermaid.render(id, source);
    return { svg };
  } catch (e) {
    // A failed render can leave its scratch element behind in the page.
    if (id) document.getElementById(`d${id}`)?.remove();
    return {
      error:
        `<div class="kavro-mermaid-error" role="note"><p>${escapeHtml(diagramErrorMessage(e, source))}</p>` +
        `<pre><code>${escapeHtml(source.replace(/\s+$/, ''))}</code></pre></div>`,
    };
  }
}
