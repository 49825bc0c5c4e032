/** The reading view: the note typeset as a page, each block in its own direction. */
import { useEffect, useRef, useState } from 'react';
import { effectiveDirection, type DirMode } from '../direction';
import { resolveImage } from '../../storage/images';
import { renderMarkdown } from './renderMarkdown';
import { renderThemedDiagram } from './renderDiagram';
import './prose.css';

export interface MarkdownPreviewProps {
  content: string;
  dir: DirMode;
  emptyLabel: string;
}

export function MarkdownPreview({ content, dir, emptyLabel }: MarkdownPreviewProps) {
  const [html, setHtml] = useState('');
  const article = useRef<HTMLElement>(null);
  const drawnHtml = useRef<string | null>(null);

  useEffect(() => {
    let current = true;
    renderMarkdown(content).then(
      (out) => current && setHtml(out),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [content]);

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
