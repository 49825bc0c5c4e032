import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Compartment, EditorState, type Extension } from '@codemirror/state';
import { drawSelection, dropCursor, EditorView, keymap, placeholder as placeholderExt, type ViewUpdate } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { markdown, markdownKeymap, markdownLanguage } from '@codemirror/lang-markdown';
import { autocompletion, type CompletionSource } from '@codemirror/autocomplete';
import { searchKeymap } from '@codemirror/search';
import type { AiSettings, TextDir } from '../storage/types';
import { textDirection } from './direction';
import { toggleWrap } from './commands';
import { codeHighlight, editorTheme } from './theme';
import { livePreview } from './livePreview';
import { codeLanguage } from './codeLanguages';
import { modClickLinks } from './modClick';
import { slashSource } from './slashCommands';
import { noteLinkSource, tagSource } from './noteCompletions';
import { imagePasteAndDrop } from './imagePaste';
import { htmlPaste } from './htmlPaste';
import { focusMode } from './focusMode';
import { typewriterMode } from './typewriter';
import { headingFolding } from './folding';
import { streamCompletion } from '../ai/stream';
import {
  runSelectionAction,
  SELECTION_ACTIONS,
  selectionAssistant,
  type PendingSelection,
  type SelectionAction,
  type StreamCompletion,
} from './assistant';
import './editor.css';

/** Properties of `MarkdownEditor`; mount one per note, keyed by the note's id. */
export interface MarkdownEditorProps {
  value: string;
  dir: TextDir;
  placeholder?: string;
  focusModeOn?: boolean;
  typewriterOn?: boolean;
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
}

interface Pending extends PendingSelection {
  x: number;
  y: number;
}

const EMPTY_AI: AiSettings = { provider: 'openai', apiKey: '', model: '' };

/** The Markdown writing surface: CodeMirror with live preview, assists and the AI selection bar. */
export function MarkdownEditor(props: MarkdownEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const slots = useRef({ dir: new Compartment(), focus: new Compartment(), typewriter: new Compartment() });
  const [pending, setPending] = useState<Pending | null>(null);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const abortRef = useRef<AbortController | null>(null);
  const aliveRef = useRef(false);
  // The text last handed to onChange: when it comes back as `value`, nothing needs comparing.
  const emitted = useRef<string | null>(null);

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
    const sources: CompletionSource[] = [slashSource];
    if (p.getNoteNames) sources.push(noteLinkSource(() => propsRef.current.getNoteNames?.() ?? []));
    if (p.getTags) sources.push(tagSource(() => propsRef.current.getTags?.() ?? []));
    const { dir, focus, typewriter } = slots.current;
    const extensions: Extension[] = [
      history(),
      EditorView.lineWrapping,
      markdown({ base: markdownLanguage, codeLanguages: codeLanguage }),
      codeHighlight(),
      editorTheme(),
      // Several carets (Mod-d, Mod-Alt-arrows, select all matches) need a drawn selection.
      EditorState.allowMultipleSelections.of(true),
      drawSelection(),
      dropCursor(),
      livePreview(),
      modClickLinks(() => propsRef.current),
      placeholderExt(p.placeholder ?? ''),
      autocompletion({ override: sources, icons: false }),
      imagePasteAndDrop(),
      htmlPaste(),
      dir.of(textDirection(p.dir)),
      focus.of(p.focusModeOn ? focusMode() : []),
      typewriter.of(p.typewriterOn ? typewriterMode() : []),
      headingFolding(),
      keymap.of([
        { key: 'Mod-b', run: (v) => toggleWrap(v, '**'), preventDefault: true },
        { key: 'Mod-i', run: (v) => toggleWrap(v, '*'), preventDefault: true },
        ...markdownKeymap,
        indentWithTab,
        ...defaultKeymap,
        ...historyKeymap,
        ...searchKeymap,
      ]),
      selectionAssistant(),
      EditorView.updateListener.of((u) => {
        if (u.docChanged) {
          const text = u.state.doc.toString();
          emitted.current = text;
          propsRef.current.onChange?.(text);
        }
        if (u.docChanged || u.selectionSet || u.focusChanged) report.current(u);
      }),
    ];
    const view = new EditorView({
      state: EditorState.create({ doc: p.value, extensions }),
      parent: host.current!,
    });
    viewRef.current = view;
    aliveRef.current = true;
    p.onReady?.(view);
    view.focus();
    return () => {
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
    viewRef.current?.dispatch({ effects: slots.current.focus.reconfigure(props.focusModeOn ? focusMode() : []) });
  }, [props.focusModeOn]);
  useEffect(() => {
    viewRef.current?.dispatch({ effects: slots.current.typewriter.reconfigure(props.typewriterOn ? typewriterMode() : []) });
  }, [props.typewriterOn]);
  useEffect(() => {
    const view = viewRef.current;
    if (!view || props.value === emitted.current || view.state.doc.toString() === props.value) return;
    const len = props.value.length;
    const { anchor, head } = view.state.selection.main;
    view.dispatch({
      changes: { from: 0, to: view.state.doc.length, insert: props.value },
      selection: { anchor: Math.min(anchor, len), head: Math.min(head, len) },
    });
  }, [props.value]);

  const choose = (action: SelectionAction) => {
    const view = viewRef.current;
    const sel = pending;
    if (!view || !sel) return;
    const config = propsRef.current.aiConfig ?? EMPTY_AI;
    setPending(null);
    if (!config.apiKey) {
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
