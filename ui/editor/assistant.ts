import { type Extension, StateEffect, StateField } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { AiSettings } from '../storage/types';
import type { CompletionRequest } from '../ai/providers';

/** One action of the selection bar: its answer replaces the selection or lands two line breaks below it. */
export interface SelectionAction {
  id: string;
  label: string;
  mode: 'replace' | 'append';
  system: string;
}

/** What a stream completion is asked: it calls `onToken` with each piece, then resolves or rejects. */
export type StreamRequest = CompletionRequest;

export type StreamCompletion = (request: StreamRequest) => Promise<void>;

/** The selection bar's actions, in bar order. */
export const SELECTION_ACTIONS: readonly SelectionAction[] = [
  {
    id: 'improve',
    label: 'Improve',
    mode: 'replace',
    system:
      "You are a precise editor. Rewrite the user's text to be clearer and more concise. Preserve meaning, tone, language, and Markdown. Return only the rewritten text.",
  },
  {
    id: 'summarize',
    label: 'Summarize',
    mode: 'append',
    system:
      "Summarize the user's text into a few tight bullet points, in the same language. Return only Markdown bullets.",
  },
  {
    id: 'continue',
    label: 'Continue',
    mode: 'append',
    system: "Continue the user's text naturally in the same voice and language. Return only the continuation.",
  },
  {
    id: 'translate',
    label: 'Translate',
    mode: 'replace',
    system:
      "Translate the user's text to English if it is not English, otherwise to Modern Standard Arabic. Preserve Markdown. Return only the translation.",
  },
];

interface Span {
  start: number;
  end: number;
}

const setSpan = StateEffect.define<Span | null>();

// The generated text's start and the writing point, carried through every edit made meanwhile.
const writingSpan = StateField.define<Span | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setSpan)) return e.value;
    if (!value || !tr.docChanged) return value;
    return { start: tr.changes.mapPos(value.start, -1), end: tr.changes.mapPos(value.end, 1) };
  },
});

/** The state the selection assistant needs inside the editor. */
export function selectionAssistant(): Extension {
  return writingSpan;
}

/** A selection the bar acts on. */
export interface PendingSelection {
  from: number;
  to: number;
  text: string;
}

/**
 * Runs one action on `sel`. Nothing changes until the first piece of the answer arrives: then
 * it replaces the text (or lands two line breaks below it) and the rest streams in after it;
 * at the end the answer is selected. A failure leaves the text as it was, with a quoted warning
 * beside it; Stop (an aborted `signal`) leaves it without one. `alive` is false once the editor
 * is gone.
 */
export async function runSelectionAction(opts: {
  view: EditorView;
  sel: PendingSelection;
  action: SelectionAction;
  config: AiSettings;
  stream: StreamCompletion;
  signal: AbortSignal;
  alive: () => boolean;
}): Promise<void> {
  const { view, sel, action, config, stream, signal, alive } = opts;
  // Until the answer starts, the span is the selected text, followed through edits made meanwhile.
  view.dispatch({ effects: setSpan.of({ start: sel.from, end: sel.to }) });
  let started = false;
  const span = () => view.state.field(writingSpan, false) ?? null;
  try {
    await stream({
      config,
      system: action.system,
      prompt: sel.text,
      signal,
      onToken: (text) => {
        const s = span();
        if (!alive() || !s || !text) return;
        if (started) {
          view.dispatch({ changes: { from: s.end, insert: text }, userEvent: 'input.ai' });
          return;
        }
        started = true;
        const replace = action.mode === 'replace';
        const at = replace ? s.start : s.end + 2;
        view.dispatch({
          changes: replace ? { from: s.start, to: s.end, insert: text } : { from: s.end, insert: '\n\n' + text },
          effects: setSpan.of({ start: at, end: at + text.length }),
          userEvent: 'input.ai',
        });
      },
    });
    const s = span();
    if (alive() && s && started) view.dispatch({ selection: { anchor: s.start, head: s.end }, scrollIntoView: true });
  } catch (err) {
    const s = span();
    if (alive() && s && !signal.aborted) {
      const m = typeof err === 'string' ? err : (err as { message?: unknown } | null)?.message;
      const message = typeof m === 'string' && m ? m : 'AI error';
      view.dispatch({ changes: { from: s.end, insert: `\n\n> ⚠️ ${message}\n` }, userEvent: 'input.ai' });
    }
  } finally {
    if (alive()) {
      view.dispatch({ effects: setSpan.of(null) });
      view.focus();
    }
  }
}
