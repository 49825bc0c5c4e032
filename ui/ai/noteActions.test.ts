import { describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { createNotesStore } from '../storage/store';
import { createNoteAi } from './noteActions';
import type { CompletionRequest } from './providers';
import { AiRequestError, AnswerCutError } from './failures';

async function setup(apiKey = 'k') {
  const store = createNotesStore({ channel: null, listenPage: false });
  await store.start();
  store.setSettings({ ai: { provider: 'openai', apiKey, model: '' } });
  const note = store.newFile({ name: 'Trip', autoNamed: false, content: 'Pack the tent.' });
  return { store, note };
}

/** A stream that hands out the given tokens once `release` is called. */
function pausedStream(tokens: string[], fail?: Error) {
  let release!: () => void;
  const gate = new Promise<void>((ok) => (release = ok));
  const calls: CompletionRequest[] = [];
  const stream = async (req: CompletionRequest) => {
    calls.push(req);
    await gate;
    if (fail) throw fail;
    tokens.forEach(req.onToken);
  };
  return { stream, calls, release };
}

describe('note-level AI', () => {
  it('opens the settings instead of sending anything without a key', async () => {
    const { store } = await setup('');
    const onMissingKey = vi.fn();
    const stream = vi.fn();
    const ai = createNoteAi({ store, getView: () => null, onMissingKey, stream });
    await ai.aiTitle();
    await ai.aiToNewNote('S', 'T');
    expect(onMissingKey).toHaveBeenCalledTimes(2);
    expect(stream).not.toHaveBeenCalled();
  });

  it('names the note from a quoted answer', async () => {
    const { store, note } = await setup();
    const { stream, release } = pausedStream(['"Weekly', ' plan."']);
    const ai = createNoteAi({ store, getView: () => null, onMissingKey: vi.fn(), stream });
    const done = ai.aiTitle();
    release();
    await done;
    expect(store.getSnapshot().files.find((n) => n.id === note.id)).toMatchObject({
      name: 'Weekly plan.',
      autoNamed: false,
    });
  });

  it('shows "Generating…" in the new note until the answer arrives, then the answer', async () => {
    const { store } = await setup();
    const { stream, calls, release } = pausedStream(['- one\n', '- two  ']);
    const ai = createNoteAi({ store, getView: () => null, onMissingKey: vi.fn(), stream });
    const done = ai.aiToNewNote('Summarize', 'Summary of Trip');
    expect(store.getSnapshot().activeFile).toMatchObject({
      name: 'Summary of Trip',
      content: '# Summary of Trip\n\n_Generating…_',
    });
    expect(calls[0].prompt).toBe('Pack the tent.');
    release();
    await done;
    expect(store.getSnapshot().activeFile).toMatchObject({
      name: 'Summary of Trip',
      content: '# Summary of Trip\n\n- one\n- two',
    });
  });

  it('writes the warning into the new note when the request fails', async () => {
    const { store } = await setup();
    const { stream, release } = pausedStream([], new Error('AI request failed (401). nope'));
    const ai = createNoteAi({ store, getView: () => null, onMissingKey: vi.fn(), stream });
    const done = ai.aiToNewNote('S', 'Trip (French)');
    release();
    await done;
    expect(store.getSnapshot().activeFile?.content).toBe('# Trip (French)\n\n⚠️ AI request failed (401). nope');
  });

  it('keeps a cut answer in the new note and says it was cut', async () => {
    const { store } = await setup();
    const stream = async (req: CompletionRequest) => {
      req.onToken('- one\n- tw');
      throw new AnswerCutError();
    };
    await createNoteAi({ store, getView: () => null, onMissingKey: vi.fn(), stream }).aiToNewNote(
      'S',
      'Summary of Trip',
    );
    expect(store.getSnapshot().activeFile?.content).toBe(
      '# Summary of Trip\n\n- one\n- tw\n\n> ⚠️ The answer was cut off: it reached the provider’s length limit.',
    );
  });

  it('alerts a plain failure, but leaves a model gone to the notice', async () => {
    const { store } = await setup();
    const alert = vi.fn();
    const failWith = (e: Error) => async () => {
      throw e;
    };
    await createNoteAi({
      store,
      getView: () => null,
      onMissingKey: vi.fn(),
      alert,
      stream: failWith(
        new AiRequestError('The model m is no longer offered by OpenAI. Choose another in AI settings.', 404, true),
      ),
    }).aiTitle();
    expect(alert).not.toHaveBeenCalled();
    await createNoteAi({
      store,
      getView: () => null,
      onMissingKey: vi.fn(),
      alert,
      stream: failWith(new Error('AI request failed (500). ')),
    }).aiTitle();
    expect(alert).toHaveBeenCalledWith('AI request failed (500). ');
  });

  it('continues at the caret where the user asked, mapped through edits made while it streams', async () => {
    const { store } = await setup();
    const view = new EditorView({ state: EditorState.create({ doc: 'Hello world', selection: { anchor: 5 } }) });
    let onToken!: (t: string) => void;
    let finish!: () => void;
    const stream = (req: CompletionRequest) => {
      expect(req.prompt).toBe('Hello');
      onToken = req.onToken;
      return new Promise<void>((ok) => (finish = ok));
    };
    const done = createNoteAi({ store, getView: () => view, onMissingKey: vi.fn(), stream }).aiContinue();
    await vi.waitFor(() => expect(onToken).toBeDefined());
    onToken(' there');
    expect([view.state.doc.toString(), view.state.selection.main.head]).toEqual(['Hello there world', 11]);
    // The user types before the answer and leaves the caret at the end: the answer stays in its place.
    view.dispatch({ changes: { from: 0, insert: 'Oh. ' }, selection: { anchor: 21 } });
    onToken(',');
    onToken(' dear');
    finish();
    await done;
    expect([view.state.doc.toString(), view.state.selection.main.head]).toEqual(['Oh. Hello there, dear world', 27]);
    view.destroy();
  });
});
