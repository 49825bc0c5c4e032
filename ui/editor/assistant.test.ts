import { describe, expect, it } from 'vitest';
import { EditorView } from '@codemirror/view';
import { runSelectionAction, SELECTION_ACTIONS, selectionAssistant, type StreamRequest } from './assistant';
import { marked, stateOf } from './testing';

const config = { provider: 'openai' as const, apiKey: 'k', model: '' };
const action = (id: string) => SELECTION_ACTIONS.find((a) => a.id === id)!;

/** Runs an action on the selection of a marked document; `script` plays the stream against the view. */
async function run(
  input: string,
  id: string,
  script: (req: StreamRequest, view: EditorView) => Promise<void>,
  signal = new AbortController().signal,
) {
  const view = new EditorView({ state: stateOf(input, selectionAssistant()) });
  const { from, to } = view.state.selection.main;
  let seen: StreamRequest | null = null;
  await runSelectionAction({
    view,
    sel: { from, to, text: view.state.sliceDoc(from, to) },
    action: action(id),
    config,
    signal,
    alive: () => true,
    stream: (req) => {
      seen = req;
      return script(req, view);
    },
  });
  const out = marked(view.state);
  const doc = view.state.doc.toString();
  view.destroy();
  return { out, doc, req: seen! };
}

describe('selection assistant', () => {
  it('lists the four actions in bar order', () => {
    expect(SELECTION_ACTIONS.map((a) => [a.id, a.mode])).toEqual([
      ['improve', 'replace'],
      ['summarize', 'append'],
      ['continue', 'append'],
      ['translate', 'replace'],
    ]);
  });

  it('appends the answer two line breaks below and selects it', async () => {
    const { out, req } = await run('«Long text»\nafter', 'summarize', async (r) => {
      r.onToken('- a');
      r.onToken('\n- b');
    });
    expect(out).toBe('Long text\n\n«- a\n- b»\nafter');
    expect(req.prompt).toBe('Long text');
    expect(req.system).toBe(action('summarize').system);
    expect(req.config).toBe(config);
  });

  it('replaces the text and keeps writing through edits made meanwhile', async () => {
    const { out } = await run('a «draft» z', 'improve', async (r, view) => {
      r.onToken('Fi');
      view.dispatch({ changes: { from: 0, insert: 'typed ' } }); // before the answer
      r.onToken('nal');
      view.dispatch({ changes: { from: view.state.doc.length, insert: '!' } }); // after it
      r.onToken(' text');
    });
    expect(out).toBe('typed a «Final text» z!');
  });

  it.each([
    [new Error('AI request failed (401). bad key'), 'AI request failed (401). bad key'],
    [new Error(''), 'AI error'],
    [new DOMException('The operation was aborted.', 'AbortError'), 'The operation was aborted.'],
  ])('writes a quoted warning where the answer was going on failure: %s', async (err, message) => {
    const { doc } = await run('«x»', 'continue', async (r) => {
      r.onToken('partial');
      throw err;
    });
    expect(doc).toBe(`x\n\npartial\n\n> ⚠️ ${message}\n`);
  });

  it.each(['improve', 'translate', 'summarize'])(
    '%s leaves the text as it was when the request fails before any answer',
    async (id) => {
      const { doc } = await run('a «draft» z', id, async () => {
        throw new Error('AI request failed (404). model not found');
      });
      expect(doc).toBe('a draft\n\n> ⚠️ AI request failed (404). model not found\n z');
    },
  );

  it('leaves the text untouched, with no warning, on Stop before the first token', async () => {
    const stop = new AbortController();
    const { doc } = await run(
      'a «draft» z',
      'improve',
      async () => {
        stop.abort();
        throw new DOMException('signal is aborted without reason', 'AbortError');
      },
      stop.signal,
    );
    expect(doc).toBe('a draft z');
  });
});
