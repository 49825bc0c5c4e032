/** A chat about the active note: each question answered from the note alone. */
import { useEffect, useRef, useState } from 'react';
import { useDialogFocus } from '../views/Modal';
import { keyLabel } from '../views/actions';
import type { AiSettings } from '../storage/types';
import type { CompletionRequest } from './providers';
import { streamCompletion as defaultStream } from './stream';
import { chatSystem } from './prompts';
import { fixableInSettings, isAnswerCut } from './failures';
import { hasKey } from './keyStore';
import './ai.css';

export interface ChatMessage {
  role: 'user' | 'assistant';
  text: string;
  /** The failure in this answer is mended in the AI settings. */
  fixInSettings?: boolean;
}

export interface ChatDialogProps {
  open: boolean;
  config: AiSettings;
  noteContent: string;
  noteName: string;
  onClose: () => void;
  /** Opens the AI settings, offered in an answer whose failure they mend. */
  onOpenSettings?: () => void;
  stream?: (request: CompletionRequest) => Promise<void>;
}

export function ChatDialog({
  open,
  config,
  noteContent,
  noteName,
  onClose,
  onOpenSettings,
  stream = defaultStream,
}: ChatDialogProps) {
  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const [input, setInput] = useState('');
  const [busy, setBusy] = useState(false);
  const abort = useRef<AbortController | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const ref = useDialogFocus(open, onClose);

  useEffect(() => {
    if (!open) return;
    setMessages([]);
    setInput('');
    return () => {
      abort.current?.abort();
      abort.current = null;
      setBusy(false);
    };
  }, [open]);

  useEffect(() => {
    list.current?.scrollTo?.({ top: list.current.scrollHeight });
  }, [messages]);

  const send = async () => {
    const question = input.trim();
    if (!question || busy) return;
    if (!hasKey(config)) {
      window.alert(`Add an API key first (${keyLabel('palette', false)} → AI settings).`);
      return;
    }
    setInput('');
    setBusy(true);
    setMessages((m) => [...m, { role: 'user', text: question }, { role: 'assistant', text: '' }]);
    const ctrl = new AbortController();
    abort.current = ctrl;
    const setLast = (f: (text: string) => string, fixInSettings = false) =>
      setMessages((m) =>
        ctrl.signal.aborted
          ? m
          : [...m.slice(0, -1), { role: 'assistant', text: f(m[m.length - 1].text), fixInSettings }],
      );
    try {
      await stream({
        config,
        system: chatSystem(noteName, noteContent),
        prompt: question,
        onToken: (t) => setLast((s) => s + t),
        signal: ctrl.signal,
      });
    } catch (e) {
      const message = e instanceof Error && e.message ? e.message : 'Something went wrong.';
      // A cut answer keeps what arrived, with the reason after it.
      setLast((s) => (isAnswerCut(e) ? `${s}\n\n⚠️ ${message}` : `⚠️ ${message}`), fixableInSettings(e));
    } finally {
      if (abort.current === ctrl) {
        abort.current = null;
        setBusy(false);
      }
    }
  };

  if (!open) return null;
  return (
    <div className="kavro-palette-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={ref} className="kavro-chat" role="dialog" aria-modal="true" aria-label="Chat with note">
        <div className="kavro-chat-head">
          <span>Chat with “{noteName || 'note'}”</span>
          <button type="button" className="kavro-icon-btn" aria-label="Close" onClick={onClose}>
            ✕
          </button>
        </div>
        <div ref={list} className="kavro-chat-list">
          {messages.length === 0 ? (
            <div className="kavro-chat-empty">Ask anything about this note.</div>
          ) : (
            messages.map((m, i) => (
              <div key={i} className={`kavro-chat-msg kavro-chat-${m.role}`}>
                {m.text || '…'}
                {m.fixInSettings && onOpenSettings && (
                  <button type="button" className="kavro-btn kavro-chat-fix" onClick={onOpenSettings}>
                    AI settings
                  </button>
                )}
              </div>
            ))
          )}
        </div>
        <form
          className="kavro-chat-input"
          onSubmit={(e) => {
            e.preventDefault();
            void send();
          }}
        >
          <input
            className="kavro-input"
            data-autofocus
            autoFocus
            value={input}
            placeholder="Ask a question…"
            onChange={(e) => setInput(e.target.value)}
          />
          <button type="submit" className="kavro-btn is-primary" disabled={busy}>
            {busy ? '…' : 'Send'}
          </button>
        </form>
      </div>
    </div>
  );
}
