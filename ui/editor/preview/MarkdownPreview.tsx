/** The reading view: the note typeset as a page, each block in its own direction. */
import { useEffect, useRef, useState } from 'react';
import { effectiveDirection, type DirMode } from '../direction';
import { resolveImage } from '../../storage/images';
import {
  allowWebImages,
  holdImages,
  imageKind,
  imagePlaceholder,
  loadWebImage,
  webImagesAllowed,
} from '../imagePolicy';
import { renderMarkdown } from './renderMarkdown';
import { linkAction } from './linkAction';
import { renderThemedDiagram } from './renderDiagram';
import './prose.css';

/** Shown while the reading view's renderer cannot be loaded. */
export const RENDERER_MISSING =
  'The reading view could not load its renderer. Check your connection; it tries again by itself.';
const RETRY_MS = 5000;

export interface MarkdownPreviewProps {
  content: string;
  dir: DirMode;
  emptyLabel: string;
  /** The note shown: web images load only for the notes the reader allowed them in. */
  noteId?: string;
  /** A share link clicked in the note ("#s=…"). */
  onShareLink?: (hash: string) => void;
}

export function MarkdownPreview({ content, dir, emptyLabel, noteId, onShareLink }: MarkdownPreviewProps) {
  const [html, setHtml] = useState('');
  const [webAllowed, setWebAllowed] = useState(() => webImagesAllowed(noteId));
  useEffect(() => setWebAllowed(webImagesAllowed(noteId)), [noteId]);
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
        setHtml(holdImages(out));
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
    const showOrHold = (img: HTMLImageElement, url: Promise<string | null>, src: string) =>
      url.then(
        (u) => {
          if (!current) return;
          if (u) img.setAttribute('src', u);
          else img.replaceWith(imagePlaceholder(img.alt, src));
        },
        () => current && img.replaceWith(imagePlaceholder(img.alt, src)),
      );
    for (const img of Array.from(el.querySelectorAll<HTMLImageElement>('img[data-kavro-src]'))) {
      if (img.hasAttribute('src') || !img.isConnected) continue;
      const src = img.getAttribute('data-kavro-src') ?? '';
      const kind = imageKind(src);
      if (kind === 'store') void showOrHold(img, resolveImage(src), src);
      else if (kind === 'web' && webAllowed) void showOrHold(img, loadWebImage(src), src);
      else if (kind === 'web' && noteId) {
        img.replaceWith(
          imagePlaceholder(img.alt, src, () => {
            allowWebImages(noteId);
            setWebAllowed(true);
          }),
        );
      } else img.replaceWith(imagePlaceholder(img.alt, src));
    }
    // The article is drawn afresh when web images are allowed, diagrams included.
    const drawnKey = `${webAllowed}:${html}`;
    if (drawn.current?.html !== drawnKey || (diagramsWaiting && drawn.current.attempt !== attempt)) {
      drawn.current = { html: drawnKey, attempt };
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
  }, [html, dir, attempt, diagramsWaiting, webAllowed, noteId]);

  const onClick = (e: React.MouseEvent) => {
    const a = e.target instanceof Element ? e.target.closest('a[href]') : null;
    if (!a) return;
    const action = linkAction(a.getAttribute('href') ?? '', location.href);
    if (action.kind === 'scroll') return;
    e.preventDefault();
    if (action.kind === 'share') onShareLink?.(action.hash);
    else if (action.kind === 'outside') window.open(action.url, '_blank', 'noopener,noreferrer');
  };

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
        <article
          key={webAllowed ? 'web' : 'quiet'}
          ref={article}
          className="kavro-editor kavro-prose"
          dir={direction}
          onClick={onClick}
          dangerouslySetInnerHTML={{ __html: html }}
        />
      )}
    </div>
  );
}
