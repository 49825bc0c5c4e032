import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { EditorState } from '@codemirror/state';
import { EditorView, type ViewUpdate } from '@codemirror/view';
import type { AiSettings, TextDir } from '../storage/types';
import { textDirection } from './direction';
import { focusMode } from './focusMode';
import { typewriterMode } from './typewriter';
import { streamCompletion } from '../ai/stream';
import { hasKey } from '../ai/keyStore';
import {
  runSelectionAction,
  SELECTION_ACTIONS,
  type PendingSelection,
  type SelectionAction,
  type StreamCompletion,
} from './assistant';
import { takeEarlyEditor } from './earlyEditor';
import { takeOpeningCaret } from './openingCaret';
import { textChanges } from './textChanges';
import { editorLabel, newEditorSlots } from './noteDisplay';
import { noteEditorExtensions } from './noteExtensions';
import { docText } from './docText';
import { spelling } from './spelling';

/** Properties of `MarkdownEditor`; mount one per note, keyed by the note's id. */
export interface MarkdownEditorProps {
  value: string;
  /** Focus the editor when it appears (default true). */
  autoFocus?: boolean;
  /** The note shown; an editor opened for it before the app loaded is taken over. */
  noteId?: string;
  dir: TextDir;
  /** The note's name, the editor's accessible name. */
  label?: string;
  placeholder?: string;
  focusModeOn?: boolean;
  typewriterOn?: boolean;
  /** Spell checking of the prose; off when absent. */
  spellcheckOn?: boolean;
  aiConfig?: AiSettings;
  onChange?: (text: string) => void;
  onReady?: (view: EditorView | null) => void;
  onOpenAISettings?: () => void;
  getNoteNames?: () => string[];
  getTags?: () => string[];
  onOpenWikiLink?: (name: string) => void;
  onOpenTag?: (tag: string) => void;
  /** The selection bar's AI call; defaults to the AI providers' stream completion. */
  streamCompletion?: StreamCompletion;
  /** The selection bar's actions; defaults to `SELECTION_ACTIONS`. */
  selectionActions?: readonly SelectionAction[];
  /**
   * Told while a long note's typing waits to go to `onChange`, with a function that sends it
   * now; returns a function to call once it went. Without it, long notes are sent at every change too.
   */
  holdDraft?: (send: () => void) => () => void;
}

/**
 * Above this length a change reaches `onChange` after a pause in typing (or at the latest
 * `DRAFT_MAX_WAIT_MS` after the first unsent key) rather than at every key: making the
 * whole text costs far more than the key.
 */
export const DRAFT_CHARS = 500_000;
export const DRAFT_PAUSE_MS = 300;
export const DRAFT_MAX_WAIT_MS = 2000;

/**
 * The longest wait grows with the note past 8 MB: each sending (and the database write that
 * follows) costs in proportion, and must stay a small share of the time spent typing.
 */
export function draftMaxWait(length: number): number {
  return Math.max(DRAFT_MAX_WAIT_MS, Math.round(length / 4000));
}

interface Pending extends PendingSelection {
  x: number;
  y: number;
}

export const PARSE_NOTICE = 'This note is too deeply nested to format, so it is shown as plain text.';

const EMPTY_AI: AiSettings = { provider: 'openai', apiKey: '', model: '' };

/** The Markdown writing surface: CodeMirror with live preview, assists and the AI selection bar. */
export function MarkdownEditor(props: MarkdownEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const slots = useRef(newEditorSlots());
  const [pending, setPending] = useState<Pending | null>(null);
  const [busy, setBusy] = useState(false);
  const [unparsed, setUnparsed] = useState(false);
  const busyRef = useRef(false);
  const abortRef = useRef<AbortController | null>(null);
  const aliveRef = useRef(false);
  // The text last handed to onChange: when it comes back as `value`, nothing needs comparing.
  const emitted = useRef<string | null>(null);
  // A long note's typing not yet sent: its timers and the release of its hold.
  const draft = useRef<{
    pause: ReturnType<typeof setTimeout>;
    max: ReturnType<typeof setTimeout>;
    release: () => void;
  } | null>(null);
  const sendDraft = useRef(() => {
    const d = draft.current;
    const view = viewRef.current;
    if (!d) return;
    draft.current = null;
    clearTimeout(d.pause);
    clearTimeout(d.max);
    d.release();
    if (!view) return;
    const text = docText(view.state.doc);
    emitted.current = text;
    propsRef.current.onChange?.(text);
  });
  const changed = useRef((u: ViewUpdate) => {
    const hold = propsRef.current.holdDraft;
    if (!hold || u.state.doc.length <= DRAFT_CHARS) {
      if (draft.current) {
        sendDraft.current();
        return;
      }
      const text = docText(u.state.doc);
      emitted.current = text;
      propsRef.current.onChange?.(text);
      return;
    }
    const d = draft.current;
    if (d) {
      clearTimeout(d.pause);
      d.pause = setTimeout(sendDraft.current, DRAFT_PAUSE_MS);
      return;
    }
    const send = () => sendDraft.current();
    draft.current = {
      pause: setTimeout(send, DRAFT_PAUSE_MS),
      max: setTimeout(send, draftMaxWait(u.state.doc.length)),
      release: () => {},
    };
    draft.current.release = hold(send);
  });

  const report = useRef((u: ViewUpdate) => {
    if (busyRef.current) return;
    const view = u.view;
    const sel = view.state.selection.main;
    if (sel.empty || !view.hasFocus) {
      setPending(null);
      return;
    }
    const at = view.coordsAtPos(sel.from);
    if (!at) {
      setPending(null);
      return;
    }
    setPending({ from: sel.from, to: sel.to, text: view.state.sliceDoc(sel.from, sel.to), x: at.left, y: at.top });
  });

  useLayoutEffect(() => {
    const p = propsRef.current;
    const extensions = [
      // A shortcut may read the note (download, export): what waits is sent first.
      EditorView.domEventHandlers({
        keydown: (e) => {
          if (e.ctrlKey || e.metaKey || e.altKey) sendDraft.current();
          return false;
        },
      }),
      noteEditorExtensions(
        {
          dir: p.dir,
          label: p.label,
          placeholder: p.placeholder,
          focusModeOn: p.focusModeOn,
          typewriterOn: p.typewriterOn,
          spellcheckOn: p.spellcheckOn,
          links: () => propsRef.current,
          onParsed: (ok) => setUnparsed(!ok),
          getNoteNames: p.getNoteNames && (() => propsRef.current.getNoteNames?.() ?? []),
          getTags: p.getTags && (() => propsRef.current.getTags?.() ?? []),
          onUpdate: (u) => {
            if (u.docChanged) changed.current(u);
            // Leaving the editor sends what waits, before anything else reads the note.
            else if (u.focusChanged && !u.view.hasFocus) sendDraft.current();
            if (u.docChanged || u.selectionSet || u.focusChanged) report.current(u);
          },
        },
        slots.current,
      ),
    ];
    const early = p.noteId === undefined ? null : takeEarlyEditor(p.noteId, host.current!, p.value, extensions);
    let view: EditorView;
    if (early) {
      view = early.view;
      if (early.typed !== null) {
        // What was typed before the app had loaded goes to the store like any edit.
        emitted.current = early.typed;
        p.onChange?.(early.typed);
      }
    } else {
      view = new EditorView({
        state: EditorState.create({ doc: p.value, extensions }),
        parent: host.current!,
      });
    }
    const caret = p.noteId === undefined ? undefined : takeOpeningCaret(p.noteId);
    if (caret !== undefined)
      view.dispatch({ selection: { anchor: Math.min(caret, view.state.doc.length) }, scrollIntoView: true });
    viewRef.current = view;
    aliveRef.current = true;
    p.onReady?.(view);
    if (p.autoFocus !== false) view.focus();
    return () => {
      // The latest sender on purpose: it holds the typing not yet handed on.
      // eslint-disable-next-line react-hooks/exhaustive-deps
      sendDraft.current();
      aliveRef.current = false;
      propsRef.current.onReady?.(null);
      abortRef.current?.abort();
      abortRef.current = null;
      viewRef.current = null;
      view.destroy();
    };
  }, []);

  useEffect(() => {
    viewRef.current?.dispatch({ effects: slots.current.dir.reconfigure(textDirection(props.dir)) });
  }, [props.dir]);
  useEffect(() => {
    viewRef.current?.dispatch({ effects: slots.current.label.reconfigure(editorLabel(props.label)) });
  }, [props.label]);
  useEffect(() => {
    viewRef.current?.dispatch({ effects: slots.current.focus.reconfigure(props.focusModeOn ? focusMode() : []) });
  }, [props.focusModeOn]);
  useEffect(() => {
    viewRef.current?.dispatch({
      effects: slots.current.typewriter.reconfigure(props.typewriterOn ? typewriterMode() : []),
    });
  }, [props.typewriterOn]);
  useEffect(() => {
    viewRef.current?.dispatch({ effects: slots.current.spelling.reconfigure(spelling(!!props.spellcheckOn)) });
  }, [props.spellcheckOn]);
  // Outside changes to the note's text. Not at mount: the view was just made from the text,
  // or took over an early editor whose typing this very render's `value` does not have yet.
  const seenValue = useRef(false);
  useEffect(() => {
    const view = viewRef.current;
    if (!seenValue.current) {
      seenValue.current = true;
      return;
    }
    if (!view || props.value === emitted.current) return;
    // Typing not sent yet gives way to the new text, as typing sent a moment earlier would.
    if (draft.current) {
      const d = draft.current;
      draft.current = null;
      clearTimeout(d.pause);
      clearTimeout(d.max);
      d.release();
    }
    const changes = textChanges(docText(view.state.doc), props.value);
    // Only what changed is replaced, so the caret and selection keep to the words they were in.
    if (changes.length) view.dispatch({ changes });
  }, [props.value]);

  const choose = (action: SelectionAction) => {
    const view = viewRef.current;
    const sel = pending;
    if (!view || !sel) return;
    const config = propsRef.current.aiConfig ?? EMPTY_AI;
    setPending(null);
    if (!hasKey(config)) {
      propsRef.current.onOpenAISettings?.();
      return;
    }
    const stream = propsRef.current.streamCompletion ?? streamCompletion;
    const controller = new AbortController();
    abortRef.current = controller;
    busyRef.current = true;
    setBusy(true);
    void runSelectionAction({
      view,
      sel,
      action,
      config,
      stream,
      signal: controller.signal,
      alive: () => aliveRef.current,
    }).finally(() => {
      if (abortRef.current === controller) abortRef.current = null;
      busyRef.current = false;
      if (aliveRef.current) setBusy(false);
    });
  };

  const keepFocus = (e: React.MouseEvent) => e.preventDefault();
  const actions = props.selectionActions ?? SELECTION_ACTIONS;

  return (
    <>
      {unparsed ? (
        <p className="kavro-parse-notice" role="status">
          {PARSE_NOTICE}
        </p>
      ) : null}
      <div className="kavro-cm" ref={host} />
      {busy ? (
        <div className="kavro-ai-pop" style={{ position: 'fixed', left: 16, top: 56 }} onMouseDown={keepFocus}>
          <span className="kavro-ai-busy">✦ Writing…</span>
          <button type="button" onClick={() => abortRef.current?.abort()}>
            Stop
          </button>
        </div>
      ) : pending ? (
        <div
          className="kavro-ai-pop"
          role="toolbar"
          aria-label="AI actions"
          style={{ position: 'fixed', left: pending.x, top: pending.y, transform: 'translateY(-115%)' }}
          onMouseDown={keepFocus}
        >
          {actions.map((a) => (
            <button type="button" key={a.id} onClick={() => choose(a)}>
              {a.id === 'improve' ? '✦ ' + a.label : a.label}
            </button>
          ))}
        </div>
      ) : null}
    </>
  );
}
