type Katex = typeof import('katex').default;

let katex: Katex | null = null;
let loading: Promise<void> | null = null;
const waiting = new Set<() => void>();

/** Loads KaTeX once; resolves when `renderMath` draws real math. */
export function loadMath(): Promise<void> {
  loading ??= import('./katexModule').then(
    (m) => {
      katex = m.default;
      for (const cb of [...waiting]) cb();
      waiting.clear();
    },
    (e) => {
      loading = null;
      throw e;
    },
  );
  return loading;
}

/** True once KaTeX is loaded. */
export function mathReady(): boolean {
  return katex !== null;
}

/** Calls `cb` once KaTeX has loaded (at once when it already has); returns a canceller. */
export function whenMathReady(cb: () => void): () => void {
  if (katex) {
    cb();
    return () => {};
  }
  waiting.add(cb);
  void loadMath().catch(() => {});
  return () => waiting.delete(cb);
}

export function escapeHtml(s: string): string {
  return s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

/**
 * TeX to HTML through KaTeX (display style when `display`), TeX errors drawn by KaTeX itself.
 * If KaTeX throws anyway the source comes back in `code.kavro-math-error`. Before KaTeX has loaded
 * (see `loadMath`) the source is returned in `span.kavro-math-pending` and loading starts.
 */
export function renderMath(tex: string, display: boolean): string {
  if (!katex) {
    void loadMath().catch(() => {});
    return `<span class="kavro-math-pending">${escapeHtml(tex)}</span>`;
  }
  try {
    return katex.renderToString(tex, { displayMode: display, throwOnError: false, output: 'html' });
  } catch {
    return `<code class="kavro-math-error">${escapeHtml(tex)}</code>`;
  }
}
