// A page with the editor alone, for browser tests and the typing benchmark; not part of the app.
import { useLayoutEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import type { EditorView } from '@codemirror/view';
import { MarkdownEditor } from '../MarkdownEditor';
import type { StreamRequest } from '../assistant';
import type { TextDir } from '../../storage/types';

interface Testbed {
  view: EditorView | null;
  changes: number;
  opened: string[];
  setDir(dir: TextDir): void;
  setValue(text: string): void;
  /** Pieces the fake AI answers with; an Error fails the call. */
  aiReply: (string | Error)[];
  /** After this many pieces the fake AI waits until it is stopped, so a test can stop it mid-answer. */
  aiHoldAfter: number | null;
  /** Abort signals the fake AI was given, in call order. */
  signals: AbortSignal[];
  /** How many calls of the fake AI have returned, stopped or not. */
  ended: number;
  unmount(): void;
}

declare global {
  interface Window {
    testbed: Testbed;
  }
}

const params = new URLSearchParams(location.search);
const tb: Testbed = {
  view: null,
  changes: 0,
  opened: [],
  setDir: () => {},
  setValue: () => {},
  aiReply: ['Better.'],
  aiHoldAfter: null,
  signals: [],
  ended: 0,
  unmount: () => {},
};
window.testbed = tb;

async function fakeStream(req: StreamRequest) {
  if (req.signal) tb.signals.push(req.signal);
  try {
    await answer(req);
  } finally {
    tb.ended++;
  }
}

async function answer(req: StreamRequest) {
  for (const [i, piece] of tb.aiReply.entries()) {
    await new Promise((r) => setTimeout(r, 20));
    if (i === tb.aiHoldAfter && req.signal) {
      const signal = req.signal;
      await new Promise((r) => (signal.aborted ? r(null) : signal.addEventListener('abort', r, { once: true })));
    }
    if (req.signal?.aborted) return;
    if (piece instanceof Error) throw piece;
    req.onToken(piece);
  }
}

function Bed() {
  const [dir, setDir] = useState<TextDir>((params.get('dir') as TextDir) ?? 'auto');
  const [value, setValue] = useState(params.get('doc') ?? '');
  useLayoutEffect(() => {
    tb.setDir = setDir;
    tb.setValue = setValue;
  }, []);
  return (
    <MarkdownEditor
      value={value}
      dir={dir}
      placeholder="Start writing…"
      focusModeOn={params.has('focus')}
      typewriterOn={params.has('typewriter')}
      aiConfig={{ provider: 'openai', apiKey: params.get('key') ?? '', model: '' }}
      onChange={(t) => {
        tb.changes++;
        setValue(t);
      }}
      onReady={(v) => (tb.view = v)}
      onOpenAISettings={() => tb.opened.push('ai-settings')}
      getNoteNames={() => ['Trip plan', 'Ideas']}
      getTags={() => ['todo', 'work']}
      onOpenWikiLink={(n) => tb.opened.push('wiki:' + n)}
      onOpenTag={(t) => tb.opened.push('tag:' + t)}
      streamCompletion={fakeStream}
    />
  );
}

const root = createRoot(document.getElementById('root')!);
root.render(<Bed />);
tb.unmount = () => root.unmount();
