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
  const drawnHtml = useRef<string | null>(null);

  // The renderer loads on first use; when it cannot (offline), the view says so and tries again.
  const [failed, setFailed] = useState(false);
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
    if (!failed) return;
    const retry = () => setAttempt((n) => n + 1);
    window.addEventListener('online', retry);
    const timer = setInterval(retry, RETRY_MS);
    return () => {
      window.removeEventListener('online', retry);
      clearInterval(timer);
    };
  }, [failed]);

  useEffect(() => {
    const el = article.current;
    if (!el) {
      drawnHtml.current = null;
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
    if (drawnHtml.current !== html) {
      drawnHtml.current = html;
      for (const block of Array.from(el.querySelectorAll<HTMLElement>('pre.kavro-mermaid'))) {
        renderThemedDiagram(block.textContent ?? '').then((svg) => {
          if (current) block.innerHTML = svg;
        });
      }
    }
    return () => {
      current = false;
    };
  }, [html, dir]);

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
