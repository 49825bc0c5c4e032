/** The reading view: the note typeset as a page, each block in its own direction. */
import { useEffect, useRef, useState } from 'react';
import { effectiveDirection, type DirMode } from '../direction';
import { resolveImage } from '../../storage/images';
import { renderMarkdown } from './renderMarkdown';
import { renderThemedDiagram } from './renderDiagram';
import './prose.css';

/** Shown while the reading view's renderer cannot be loaded. */
export const RENDERER_MISSING = 'The reading view could not load its renderer. Check your connection; it tries again by itself.';
const RETRY_MS = 5000;

export interface MarkdownPreviewProps {
  content: string;
  dir: DirMode;
  emptyLabel: string;
}

export function MarkdownPreview({ content, dir, emptyLabel }: MarkdownPreviewProps) {
  const [html, setHtml] = useState('');
  const article = useRef<HTMLElement>(null);
  // The HTML whose diagrams were drawn, and on which attempt.
  const drawn = useRef<{ html: string; attempt: number } | null>(null);

  // The renderer loads on first use; when it cannot (offline), the view says so and tries again.
  const [failed, setFailed] = useState(false);
  const [diagramsWaiting, setDiagramsWaiting] = useState(false);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    let current = true;
    renderMarkdown(content).then(
      (out) => {
        if (!current) return;
        setHtml(out);
        setFailed(false);
      },
      () => current && setFailed(true),
    );
    return () => {
      current = false;
    };
  }, [content, attempt]);
  useEffect(() => {
    if (!failed && !diagramsWaiting) return;
    const retry = () => setAttempt((n) => n + 1);
    window.addEventListener('online', retry);
    const timer = setInterval(retry, RETRY_MS);
    return () => {
      window.removeEventListener('online', retry);
      clearInterval(timer);
    };
  }, [failed, diagramsWaiting]);

  useEffect(() => {
    const el = article.current;
    if (!el) {
      drawn.current = null;
      return;
    }
    let current = true;
    // Each block, list item, table cell and quoted paragraph runs in its own direction, as
    // lines do in the editor.
    for (const block of Array.from(el.querySelectorAll(':scope > *, li, th, td, blockquote > p'))) {
      if (dir === 'auto') block.setAttribute('dir', 'auto');
      else block.removeAttribute('dir');
    }
    for (const img of Array.from(el.querySelectorAll('img'))) {
      const src = img.getAttribute('src') ?? '';
      if (!src.startsWith('kavro:')) continue;
      resolveImage(src).then((url) => {
        if (current && url) img.setAttribute('src', url);
      }, () => {});
    }
    if (drawn.current?.html !== html || (diagramsWaiting && drawn.current.attempt !== attempt)) {
      drawn.current = { html, attempt };
      const blocks = Array.from(el.querySelectorAll<HTMLElement>('pre.kavro-mermaid'));
      void Promise.all(
        blocks.map((block) => {
          // The source stays with the block: what is drawn in it replaces its text.
          const source = (block.dataset.source ??= block.textContent ?? '');
          return renderThemedDiagram(source).then(({ html: drawing, retry }) => {
            if (current) block.innerHTML = drawing;
            return retry;
          });
        }),
      ).then((retries) => current && setDiagramsWaiting(retries.includes(true)));
    }
    return () => {
      current = false;
    };
  }, [html, dir, attempt, diagramsWaiting]);

  const direction = effectiveDirection(dir, content);
  return (
    <div className="kavro-canvas">
      {failed && !html && content.trim() !== '' && (
        <div className="kavro-preview-failed" role="alert">
          <span>{RENDERER_MISSING}</span>
          <button type="button" className="kavro-btn" onClick={() => setAttempt((n) => n + 1)}>
            Try again
          </button>
        </div>
      )}
      {content.trim() === '' ? (
        <div className="kavro-editor kavro-preview-empty" dir={direction}>
          {emptyLabel}
        </div>
      ) : (
        <article ref={article} className="kavro-editor kavro-prose" dir={direction} dangerouslySetInnerHTML={{ __html: html }} />
      )}
    </div>
  );
}
