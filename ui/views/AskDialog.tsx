import { useEffect, useRef, useState } from 'react';
import { buildAskContext } from '../ai/askContext';
import { hostApi } from '../storage/bridge';
import type { SearchHit } from '../storage/types';
import { PaletteFrame } from './Modal';

export interface AskDialogProps {
  open: boolean;
  onClose: () => void;
  onOpenHit: (path: string, line?: number | null) => void;
  /** The host search; the bridge's by default. */
  search?: (query: string, limit: number) => Promise<{ results: SearchHit[] }>;
}

type Status = 'idle' | 'searching' | 'done' | 'error';

/** Searches the notes folder through the host and copies a question-plus-context text. */
export function AskDialog({ open, onClose, onOpenHit, search = hostApi.searchNotes }: AskDialogProps) {
  const [query, setQuery] = useState('');
  const [status, setStatus] = useState<Status>('idle');
  const [hits, setHits] = useState<SearchHit[]>([]);
  const [message, setMessage] = useState('');
  const [copied, setCopied] = useState(false);
  const counter = useRef(0);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) {
      setCopied(false);
      return;
    }
    const raf = requestAnimationFrame(() => inputRef.current?.focus());
    return () => cancelAnimationFrame(raf);
  }, [open]);

  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(t);
  }, [copied]);

  const run = async () => {
    const q = query.trim();
    if (q.length < 2) return;
    const ticket = ++counter.current;
    setStatus('searching');
    setMessage('');
    setCopied(false);
    try {
      const res = await search(query, 8);
      if (ticket !== counter.current) return;
      const results = Array.isArray(res?.results) ? res.results : [];
      setHits(results);
      setStatus('done');
      if (!results.length) setMessage(`No notes matched "${query}".`);
    } catch (e) {
      if (ticket !== counter.current) return;
      setStatus('error');
      setMessage((typeof e === 'string' ? e : e instanceof Error ? e.message : '') || 'Search failed.');
    }
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(
        buildAskContext(
          query.trim(),
          hits.map((h) => ({ ...h, line: h.line ?? null, heading: h.heading ?? '' })),
        ),
      );
      setCopied(true);
    } catch {
      setMessage("Couldn't copy to clipboard.");
    }
  };

  return (
    <PaletteFrame open={open} label="Ask your notes" className="kavro-palette kavro-ask" onClose={onClose}>
      <input
        ref={inputRef}
        className="kavro-palette-input"
        placeholder="Ask your notes a question…"
        aria-label="Ask your notes a question…"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            void run();
          }
        }}
      />
      <div className="kavro-ask-body" aria-live="polite">
        {status === 'searching' ? (
          <p className="kavro-ask-msg">Searching your notes…</p>
        ) : message ? (
          <p className="kavro-ask-msg">{message}</p>
        ) : status === 'idle' ? (
          <p className="kavro-ask-msg">
            Press <kbd>Enter</kbd> to search. Results come straight from your own notes — no AI needed.
          </p>
        ) : null}
        {hits.map((h, i) => (
          <button
            key={`${h.path}:${h.line ?? ''}:${i}`}
            type="button"
            className="kavro-hit"
            onClick={() => {
              onOpenHit(h.path, h.line);
              onClose();
            }}
          >
            <div className="kavro-hit-title">
              {h.title}
              {h.heading && <span className="kavro-hit-heading"> › {h.heading}</span>}
            </div>
            <div className="kavro-hit-snippet">{h.snippet}</div>
          </button>
        ))}
      </div>
      {hits.length > 0 && (
        <div className="kavro-ask-foot">
          <span className="kavro-ask-count">
            {hits.length} passage{hits.length === 1 ? '' : 's'}
          </span>
          <button type="button" className="kavro-btn" onClick={copy}>
            {copied ? 'Copied ✓' : 'Copy context for any AI'}
          </button>
        </div>
      )}
    </PaletteFrame>
  );
}
