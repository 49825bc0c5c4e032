import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  type ChangeEvent,
} from 'react';
import type { EditorView } from '@codemirror/view';
import { PanelLeft, Plus } from 'lucide-react';
import { effectiveDirection } from '../editor/direction';
import { moveKeyIntoKeyring } from '../ai/keyStore';
import { onAiProblem } from '../ai/notice';
import { createNoteAi } from '../ai/noteActions';
import { NOT_A_BACKUP, backupMessage, readBackup } from '../exchange/backup';
import { capture, newHeadedNote, openShareLinkOnce, openTodayNote, watchShareLinks } from '../exchange/notesOps';
import { hostApi, isInHost, onQuickCapture } from '../storage/bridge';
import { makeNote } from '../storage/db';
import { useDesktopSync, type SyncNotice } from '../storage/desktopSync';
import { tallyMessage } from '../storage/records';
import { folderSync } from '../storage/folderSync';
import { useNotesStore, useNotesStoreApi } from '../storage/react';
import type { NotesSnapshot, ReaderSettings, Theme } from '../storage/types';
import { HeaderMenu } from './HeaderMenu';
import { ConflictBar } from './ConflictBar';
import { NudgeBar } from './NudgeBar';
import { NoticeBar, withNotice, type Notice } from './NoticeBar';
import { applyReader } from './readerStyle';
import { dropEarlyEditor } from '../editor/earlyEditor';
import { editorWordCount } from '../editor/wordCount';
import { infoLine, noteNameFromFileName, wordCount } from './text';
import { NoteArea } from './NoteArea';
import { checkNudge, markOnboarded, needsWelcome } from './onboarding';
import { action, available, keyLabel, windowAction, type ActionContext, type ActionState } from './actions';
import { AppPalette } from './AppPalette';
import { Backlinks } from './Backlinks';
import { useHeaderAutoHide } from './headerAutoHide';
import { LibraryView } from './LibraryView';
import { SyncPill } from './SyncPill';
import { Tabs } from './Tabs';
import { applyTheme } from './theme';
import {
  HEADER_HOLDING_OVERLAYS,
  HOME_OVERLAYS,
  initialViewState,
  isOpen,
  viewReducer,
  type OverlayKind,
  type ViewState,
} from './viewState';
import { lazyDialog } from './lazyDialog';
import './kavro.css';

// Dialogs load after the first paint, while the page is idle (the welcome's at once on a first start).
const AiSettingsDialog = lazyDialog(() => import('../ai/AiSettingsDialog').then((m) => m.AiSettingsDialog));
const ChatDialog = lazyDialog(() => import('../ai/ChatDialog').then((m) => m.ChatDialog));
const QuickCapture = lazyDialog(() => import('../exchange/QuickCapture').then((m) => m.QuickCapture));
const AskDialog = lazyDialog(() => import('./AskDialog').then((m) => m.AskDialog));
const HistoryDialog = lazyDialog(() => import('./HistoryDialog').then((m) => m.HistoryDialog));
const SetupDialog = lazyDialog(() => import('./SetupDialog').then((m) => m.SetupDialog));
const ShortcutsDialog = lazyDialog(() => import('./ShortcutsDialog').then((m) => m.ShortcutsDialog));

const OPEN_ACCEPT = '.md,.markdown,.mdown,.txt,text/markdown,text/plain';

/**
 * The theme and reading settings, set on the document root before the editor after it first
 * lays out: set later, they would restyle the whole page for a second full layout.
 */
function RootStyle({ theme, reader }: { theme: Theme; reader: ReaderSettings }) {
  useLayoutEffect(() => applyTheme(theme), [theme]);
  useEffect(() => {
    if (isInHost()) hostApi.setWindowTheme(theme).catch(() => {});
  }, [theme]);
  useLayoutEffect(() => applyReader(reader), [reader]);
  return null;
}

const selectReady = (s: NotesSnapshot) => s.ready;
// Only what the frame shows: the open note's text is the note area's, which follows each key.
const selectActive = (s: NotesSnapshot) => s.activeFile?.id ?? null;
const selectName = (s: NotesSnapshot) => s.activeFile?.name ?? '';
const selectConflicts = (s: NotesSnapshot) => s.activeFile?.conflicts?.length ?? 0;
const selectNote = (s: NotesSnapshot) => s.activeFile;
const selectNothing = () => null;
const selectRtl = (s: NotesSnapshot) =>
  !!s.activeFile && effectiveDirection(s.activeFile.dir, s.activeFile.content) === 'rtl';
const selectTheme = (s: NotesSnapshot) => s.theme;
const selectSettings = (s: NotesSnapshot) => s.settings;
const selectFolderConnected = (s: NotesSnapshot) => s.folderConnected;

/** The welcome greets a first start; it needs no notes. */
const startState = (s: ViewState): ViewState =>
  needsWelcome() ? { ...s, overlay: { kind: 'setup', welcome: true } } : s;

/** The root component: loading spinner, then the editing view or the home view. */
export function MarkdownApp() {
  const store = useNotesStoreApi();
  const ready = useNotesStore(selectReady);
  const activeId = useNotesStore(selectActive);
  const activeName = useNotesStore(selectName);
  const rtl = useNotesStore(selectRtl);
  const conflicts = useNotesStore(selectConflicts);
  const theme = useNotesStore(selectTheme);
  const settings = useNotesStore(selectSettings);
  const folderConnected = useNotesStore(selectFolderConnected);
  const [notices, setNotices] = useState<Notice[]>([]);
  const notify = useCallback((n: Notice) => setNotices((list) => withNotice(list, n)), []);
  const dismissNotice = useCallback((key: string) => setNotices((list) => list.filter((n) => n.key !== key)), []);
  // An editor that replaces one whose note was deleted outside takes no focus: typing goes nowhere.
  const focusNextEditor = useRef(true);
  const sync = useDesktopSync(store, {
    onNotice: (n: SyncNotice) => notify({ key: n.key ?? n.text, ...n }),
    onActiveRemoved: () => {
      focusNextEditor.current = false;
      (document.activeElement as HTMLElement | null)?.blur?.();
    },
  });
  const inHost = isInHost();

  const [view, change] = useReducer(viewReducer, initialViewState, startState);
  // The chat reads the note it is about only while open.
  const chatNote = useNotesStore(view.overlay?.kind === 'chat' ? selectNote : selectNothing);
  const editorRef = useRef<EditorView | null>(null);
  const openInput = useRef<HTMLInputElement>(null);
  const vaultInput = useRef<HTMLInputElement>(null);
  const saveNow = sync.saveNow;
  const actions = useMemo<ActionContext>(() => {
    const openAiSettings = () => change({ type: 'open', overlay: { kind: 'ai-settings' } });
    return {
      store,
      change,
      editor: () => editorRef.current,
      ai: createNoteAi({ store, getView: () => editorRef.current, onMissingKey: openAiSettings }),
      openFromDisk: () => openInput.current?.click(),
      restoreBackup: () => vaultInput.current?.click(),
      saveNow: () => void saveNow(),
    };
  }, [store, saveNow]);
  const run = useCallback((id: string) => action(id)?.run(actions), [actions]);
  const open = useCallback(
    (kind: Exclude<OverlayKind, 'palette' | 'setup'>) => change({ type: 'open', overlay: { kind } }),
    [],
  );
  const close = useCallback((kind: OverlayKind) => change({ type: 'close', kind }), []);

  const home = ready && !activeId;
  const hasNote = !!activeId;
  const state = useMemo<ActionState>(
    () => ({
      inHost,
      note: hasNote,
      previewOn: view.previewOn,
      focusModeOn: view.focusModeOn,
      typewriterOn: view.typewriterOn,
      spellcheckOn: settings.spellcheck,
      folder: folderSync.isAvailable() ? (folderConnected ? 'connected' : 'disconnected') : 'none',
    }),
    [inHost, hasNote, view.previewOn, view.focusModeOn, view.typewriterOn, settings.spellcheck, folderConnected],
  );
  const stateRef = useRef(state);
  useLayoutEffect(() => {
    stateRef.current = state;
  });

  // The editor shown before the app had loaded, unless the note's editor took it over.
  useLayoutEffect(() => {
    if (ready) dropEarlyEditor((id, text) => store.updateContent(id, text));
  }, [ready, store]);
  // The nudge and the shared note wait for the store.
  const readyOnce = useRef(false);
  useEffect(() => {
    if (!ready || readyOnce.current) return;
    readyOnce.current = true;
    change({ type: 'nudge', shown: checkNudge() });
    void openShareLinkOnce(store);
    const damaged = store.getSnapshot().state.damaged;
    const said = damaged && tallyMessage(damaged);
    if (said) notify({ key: 'damaged', text: said });
  }, [ready, store, notify]);
  // An AI problem the settings can mend, from whichever action ran into it, with the settings a click away;
  // the settings take the chat's place rather than opening under it.
  const openAiSettings = useCallback(() => open('ai-settings'), [open]);
  useEffect(
    () =>
      onAiProblem((text) =>
        notify({ key: 'ai-settings', text, action: { label: 'AI settings', run: openAiSettings } }),
      ),
    [notify, openAiSettings],
  );
  // Inside the host, a key that earlier versions kept in the settings moves into the keyring.
  useEffect(() => {
    if (ready)
      void moveKeyIntoKeyring(
        () => store.getSnapshot().settings.ai,
        (ai) => store.setSettings({ ai }),
      ).catch(() => {});
  }, [ready, store]);
  useEffect(() => (ready ? watchShareLinks(store) : undefined), [ready, store]);
  // The capture box lives in the editing view only; on the home view the event does nothing.
  useEffect(() => onQuickCapture(() => store.getSnapshot().activeFile && open('capture')), [store, open]);

  // The home view has none of the other overlays: one asked for there must not open later.
  const overlay = view.overlay;
  useEffect(() => {
    if (home && overlay && !HOME_OVERLAYS.has(overlay.kind)) change({ type: 'close' });
  }, [home, overlay]);

  // The window's keys, from the action registry, bound once for the view's life.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const a = windowAction(e, inHost);
      if (!a) return;
      e.preventDefault();
      if (available(a, stateRef.current)) a.run(actions);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [actions, inHost]);

  const headerHidden = useHeaderAutoHide(!!overlay && HEADER_HOLDING_OVERLAYS.has(overlay.kind));

  const openPalette = useCallback((query = '') => change({ type: 'open', overlay: { kind: 'palette', query } }), []);
  const openHelp = useCallback(() => open('shortcuts'), [open]);
  const onEditor = useCallback((editor: EditorView | null) => {
    editorRef.current = editor;
  }, []);
  const closePalette = useCallback(() => close('palette'), [close]);
  const ranCommand = useCallback((id: string) => change({ type: 'ran', id }), []);

  const openWikiLink = useCallback(
    (name: string) => {
      const target = store.getSnapshot().files.find((f) => f.name.toLowerCase() === name.toLowerCase());
      if (target) store.openFile(target.id);
      else newHeadedNote(store, name);
    },
    [store],
  );

  const onOpenFiles = async (e: ChangeEvent<HTMLInputElement>) => {
    const input = e.currentTarget;
    const picked = [...(input.files ?? [])];
    try {
      const notes = await Promise.all(
        picked.map(async (f) =>
          makeNote({ name: noteNameFromFileName(f.name), content: await f.text(), autoNamed: false }),
        ),
      );
      if (notes.length) store.addFiles(notes);
    } finally {
      input.value = '';
    }
  };

  const onRestoreBackup = async (e: ChangeEvent<HTMLInputElement>) => {
    const input = e.currentTarget;
    const file = input.files?.[0];
    try {
      if (!file) return;
      const backup = readBackup(await file.text());
      if (!backup) {
        window.alert(NOT_A_BACKUP);
        return;
      }
      store.importVault(backup.files, backup.settings);
      const said = backupMessage(backup);
      if (said) window.alert(said);
    } finally {
      input.value = '';
    }
  };

  // Counted when the menu shows it: the editor keeps the count of the note it shows.
  const info = () => {
    const editor = editorRef.current;
    const note = store.getSnapshot().activeFile;
    const words = editor && !view.previewOn ? editorWordCount(editor.state) : note ? wordCount(note.content) : 0;
    return infoLine(words, settings.goal);
  };

  if (!ready) {
    return (
      <div className="kavro-loading" role="status" aria-label="Loading">
        <div className="kavro-spinner" />
      </div>
    );
  }

  const openInputEl = (
    <input
      ref={openInput}
      type="file"
      hidden
      multiple
      accept={OPEN_ACCEPT}
      onChange={onOpenFiles}
      data-testid="open-input"
    />
  );
  const palette = (placeholder: string) => (
    <AppPalette
      open={overlay?.kind === 'palette'}
      query={overlay?.kind === 'palette' ? overlay.query : ''}
      placeholder={placeholder}
      actions={actions}
      state={state}
      recent={view.recent}
      onRun={ranCommand}
      onClose={closePalette}
    />
  );
  const aiSettings = (
    <AiSettingsDialog
      open={isOpen(view, 'ai-settings')}
      config={settings.ai}
      onClose={() => close('ai-settings')}
      onSave={(ai) => store.setSettings({ ai })}
    />
  );
  const setup = (
    <SetupDialog
      open={isOpen(view, 'setup')}
      welcome={overlay?.kind === 'setup' && overlay.welcome}
      theme={theme}
      onSetTheme={store.setTheme}
      spellcheck={settings.spellcheck}
      onSetSpellcheck={(spellcheck) => store.setSettings({ spellcheck })}
      onClose={() => {
        close('setup');
        markOnboarded();
      }}
    />
  );
  const shortcuts = <ShortcutsDialog open={isOpen(view, 'shortcuts')} onClose={() => close('shortcuts')} />;

  if (!activeId) {
    return (
      <div className="kavro-root">
        <RootStyle theme={theme} reader={settings.reader} />
        <header className="kavro-header kavro-header-home">
          <span className="kavro-wordmark">Kavro</span>
          <button
            type="button"
            className="kavro-icon-btn"
            title="New note"
            aria-label="New note"
            onClick={() => store.newFile()}
          >
            <Plus size={18} />
          </button>
        </header>
        <main className="kavro-main">
          <LibraryView variant="home" reading={sync.reading} />
        </main>
        {palette('Search notes, or type a command…')}
        <NoticeBar notices={notices} onDismiss={dismissNotice} />
        {aiSettings}
        {shortcuts}
        {setup}
        {openInputEl}
      </div>
    );
  }

  return (
    <div className={`kavro-root${rtl ? ' is-rtl' : ''}`}>
      <RootStyle theme={theme} reader={settings.reader} />
      <header className={`kavro-header${headerHidden ? ' is-hidden' : ''}`}>
        <button
          type="button"
          className="kavro-icon-btn"
          title={`Library (${keyLabel('library', inHost)})`}
          aria-label="Toggle library"
          aria-expanded={isOpen(view, 'library')}
          onClick={() => run('library')}
        >
          <PanelLeft size={17} />
        </button>
        <Tabs renameSignal={view.renameSignal} />
        <HeaderMenu previewOn={view.previewOn} theme={theme} info={info} run={run} inHost={inHost} />
      </header>

      <main className="kavro-main">
        <NoteArea
          previewOn={view.previewOn}
          focusModeOn={view.focusModeOn}
          typewriterOn={view.typewriterOn}
          spellcheckOn={settings.spellcheck}
          aiConfig={settings.ai}
          focusNext={focusNextEditor}
          onEditor={onEditor}
          onOpenAiSettings={openAiSettings}
          onOpenWikiLink={openWikiLink}
          onOpenTag={openPalette}
          onHelp={openHelp}
        />
      </main>

      {!view.previewOn && <Backlinks id={activeId} name={activeName} />}

      {isOpen(view, 'library') && (
        <div className="kavro-lib-overlay" onMouseDown={(e) => e.target === e.currentTarget && close('library')}>
          <LibraryView
            variant="panel"
            onDone={() => close('library')}
            onClose={() => close('library')}
            reading={sync.reading}
          />
        </div>
      )}
      {palette('Search notes, # to jump to a heading, or type a command…')}
      {inHost && (
        <AskDialog
          open={isOpen(view, 'ask')}
          onClose={() => close('ask')}
          onOpenHit={(path) => {
            const note = store.getSnapshot().files.find((f) => f.path === path);
            if (note) store.openFile(note.id);
          }}
        />
      )}
      <HistoryDialog
        open={isOpen(view, 'history')}
        fileId={activeId}
        onClose={() => close('history')}
        onRestore={(text) => store.updateContent(activeId, text)}
      />
      {aiSettings}
      <ChatDialog
        open={isOpen(view, 'chat')}
        config={settings.ai}
        noteContent={chatNote?.content ?? ''}
        noteName={chatNote?.name ?? ''}
        onClose={() => close('chat')}
        onOpenSettings={openAiSettings}
      />
      {shortcuts}
      <QuickCapture
        open={isOpen(view, 'capture')}
        onCapture={(text) => capture(store, text)}
        onClose={() => close('capture')}
      />
      {setup}
      <NoticeBar notices={notices} onDismiss={dismissNotice} />
      {view.nudgeShown && (
        <NudgeBar onOpenToday={() => openTodayNote(store)} onHide={() => change({ type: 'nudge', shown: false })} />
      )}
      <ConflictBar count={conflicts} onResolve={(restore) => void store.resolveConflict(activeId, restore)} />
      <SyncPill status={sync.status} label={sync.label} />
      {openInputEl}
      <input
        ref={vaultInput}
        type="file"
        hidden
        accept="application/json,.json"
        onChange={onRestoreBackup}
        data-testid="vault-input"
      />
    </div>
  );
}
