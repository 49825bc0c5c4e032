import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ChangeEvent } from 'react';
import type { EditorView } from '@codemirror/view';
import { PanelLeft, Plus } from 'lucide-react';
import { MarkdownEditor } from '../editor/MarkdownEditor';
import { effectiveDirection } from '../editor/direction';
import { MarkdownPreview } from '../editor/preview/MarkdownPreview';
import { moveKeyIntoKeyring } from '../ai/keyStore';
import { NoteBoundary } from './NoteBoundary';
import { onAiProblem } from '../ai/notice';
import { createNoteAi } from '../ai/noteActions';
import { SUMMARY_SYSTEM, TRANSLATE_QUESTION, translateSystem } from '../ai/prompts';
import { streamCompletion } from '../ai/stream';
import { BACKUP_FILE_NAME, NOT_A_BACKUP, backupMessage, buildBackup, readBackup } from '../exchange/backup';
import { cleanContext } from '../exchange/cleanContext';
import { download } from '../exchange/download';
import { EXPORT_ALL_FILE_NAME, exportAllMarkdown } from '../exchange/exportAll';
import {
  DELETE_ALL_QUESTION,
  capture,
  createShareLink,
  newFromTemplate,
  newHeadedNote,
  openShareLink,
  openShareLinkOnce,
  openTodayNote,
  saveChatFromClipboard,
  watchShareLinks,
} from '../exchange/notesOps';
import { storageUsageText } from '../exchange/storageUsage';
import { noteTemplates } from '../exchange/templates';
import { hostApi, isInHost, onQuickCapture } from '../storage/bridge';
import { makeNote } from '../storage/db';
import { useDesktopSync, type SyncNotice } from '../storage/desktopSync';
import { tallyMessage } from '../storage/records';
import { folderSync } from '../storage/folderSync';
import { fileSlug } from '../storage/paths';
import { useNotesStore, useNotesStoreApi } from '../storage/react';
import type { NoteRecord, ReaderSettings, SyncStatus, Theme } from '../storage/types';
import { CommandPalette } from './CommandPalette';
import { buildCommands, goToLine } from './commands';
import { HeaderMenu } from './HeaderMenu';
import { LibraryPanel } from './LibraryPanel';
import { ConflictBar } from './ConflictBar';
import { NudgeBar } from './NudgeBar';
import { NoticeBar, withNotice, type Notice } from './NoticeBar';
import { EmptyNoteHint } from './EmptyNoteHint';
import { makeSearchProvider, updateRecent, type SearchableNote } from './palette';
import { matchShortcut, shortcutLabel, type ShortcutAction } from './shortcuts';
import { TabBar } from './TabBar';
import { applyTheme, nextDir, nextTheme } from './theme';
import { applyReader } from './readerStyle';
import { dropEarlyEditor } from '../editor/earlyEditor';
import { editorWordCount } from '../editor/wordCount';
import { NOTE_PLACEHOLDER } from '../editor/noteDisplay';
import { backlinksTo, collectTags, infoLine, noteNameFromFileName, parseGoal, wordCount } from './text';
import { checkNudge, markOnboarded, needsWelcome } from './onboarding';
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

function isEditable(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  return el.isContentEditable || el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT';
}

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

const editorHasFocus = () => !!document.activeElement?.closest('.cm-editor');

/** The root component: loading spinner, then the editing view or the home view. */
export function MarkdownApp() {
  const store = useNotesStoreApi();
  const snap = useNotesStore();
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

  const [previewOn, setPreviewOn] = useState(false);
  const [focusModeOn, setFocusModeOn] = useState(false);
  const [typewriterOn, setTypewriterOn] = useState(false);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [paletteQuery, setPaletteQuery] = useState('');
  const [libraryOpen, setLibraryOpen] = useState(false);
  const [askOpen, setAskOpen] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [aiSettingsOpen, setAiSettingsOpen] = useState(false);
  const [chatOpen, setChatOpen] = useState(false);
  const [captureOpen, setCaptureOpen] = useState(false);
  const [setupOpen, setSetupOpen] = useState(false);
  const [setupWelcome, setSetupWelcome] = useState(false);
  const [nudgeShown, setNudgeShown] = useState(false);
  const [headerHidden, setHeaderHidden] = useState(false);
  const [renameSignal, setRenameSignal] = useState(0);
  const [recent, setRecent] = useState<string[]>([]);
  const viewRef = useRef<EditorView | null>(null);
  const openInput = useRef<HTMLInputElement>(null);
  const vaultInput = useRef<HTMLInputElement>(null);

  const active = snap.activeFile;
  const { ready, settings, theme } = snap;

  // Start-up: the welcome check needs no notes; the nudge and the shared note wait for the store.
  useEffect(() => {
    if (needsWelcome()) {
      setSetupWelcome(true);
      setSetupOpen(true);
    }
  }, []);
  // The editor shown before the app had loaded, unless the note's editor took it over.
  useLayoutEffect(() => {
    if (ready) dropEarlyEditor((id, text) => store.updateContent(id, text));
  }, [ready, store]);
  const readyOnce = useRef(false);
  useEffect(() => {
    if (!ready || readyOnce.current) return;
    readyOnce.current = true;
    setNudgeShown(checkNudge());
    void openShareLinkOnce(store);
    const damaged = store.getSnapshot().state.damaged;
    const said = damaged && tallyMessage(damaged);
    if (said) notify({ key: 'damaged', text: said });
  }, [ready, store, notify]);
  // An AI problem the settings can mend, from whichever action ran into it, with the settings a click away;
  // the settings take the chat's place rather than opening under it.
  const openAiSettingsOverChat = useCallback(() => {
    setChatOpen(false);
    setAiSettingsOpen(true);
  }, []);
  useEffect(
    () =>
      onAiProblem((text) =>
        notify({ key: 'ai-settings', text, action: { label: 'AI settings', run: openAiSettingsOverChat } }),
      ),
    [notify, openAiSettingsOverChat],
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
  useEffect(() => onQuickCapture(() => store.getSnapshot().activeFile && setCaptureOpen(true)), [store]);

  // The home view has none of these overlays: asking for one there must not open it later.
  const home = ready && !active;
  useEffect(() => {
    if (!home) return;
    setLibraryOpen(false);
    setAskOpen(false);
    setHistoryOpen(false);
    setChatOpen(false);
    setCaptureOpen(false);
  }, [home, libraryOpen, askOpen, historyOpen, chatOpen, captureOpen]);

  const withView = useCallback((fn: (view: EditorView) => void) => {
    const v = viewRef.current;
    if (v) fn(v);
  }, []);

  const downloadActive = useCallback(() => {
    const note = store.getSnapshot().activeFile;
    if (note) download(`${fileSlug(note.name)}.md`, note.content, 'text/markdown;charset=utf-8');
  }, [store]);

  const exportPdf = useCallback(() => {
    setPreviewOn(true);
    setTimeout(() => window.print(), 350);
  }, []);

  const cycleTheme = useCallback(() => store.setTheme(nextTheme(store.getSnapshot().theme)), [store]);

  // Global keys from the shortcut table, bound once for the view's life.
  const saveNow = sync.saveNow;
  const keyState = useRef({ inHost, downloadActive, saveNow });
  keyState.current = { inHost, downloadActive, saveNow };
  useEffect(() => {
    const actions: Record<ShortcutAction, () => void> = {
      palette: () => setPaletteOpen((v) => !v),
      download: () => keyState.current.downloadActive(),
      save: () => void keyState.current.saveNow(),
      reading: () => setPreviewOn((v) => !v),
      'ask-notes': () => keyState.current.inHost && setAskOpen((v) => !v),
      library: () => setLibraryOpen((v) => !v),
      settings: () => {
        setSetupWelcome(false);
        setSetupOpen(true);
      },
      new: () => store.newFile(),
      'close-tab': () => {
        const note = store.getSnapshot().activeFile;
        if (note) store.closeFile(note.id);
      },
      shortcuts: () => setShortcutsOpen(true),
    };
    const onKey = (e: KeyboardEvent) => {
      const action = matchShortcut(e, keyState.current.inHost);
      if (!action || (action === 'shortcuts' && isEditable(e.target))) return;
      e.preventDefault();
      actions[action]();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [store]);

  // Header auto-hide while writing; any open overlay keeps it shown.
  const overlayOpen =
    paletteOpen || libraryOpen || askOpen || historyOpen || shortcutsOpen || aiSettingsOpen || chatOpen;
  useEffect(() => {
    if (overlayOpen) {
      setHeaderHidden(false);
      return;
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const schedule = (ms: number) => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        // A header under a resting pointer stays: the click the pointer is about to make would miss it.
        if (editorHasFocus() && !document.querySelector('.kavro-header:hover')) setHeaderHidden(true);
      }, ms);
    };
    const onMove = () => {
      setHeaderHidden(false);
      schedule(2500);
    };
    const onKey = () => schedule(700);
    window.addEventListener('mousemove', onMove);
    window.addEventListener('keydown', onKey);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('keydown', onKey);
    };
  }, [overlayOpen]);

  const openPalette = useCallback((query = '') => {
    setPaletteQuery(query);
    setPaletteOpen(true);
  }, []);
  const closePalette = useCallback(() => {
    setPaletteOpen(false);
    setPaletteQuery('');
  }, []);

  const openSettings = useCallback(() => {
    setSetupWelcome(false);
    setSetupOpen(true);
  }, []);

  const noteAi = useMemo(
    () => createNoteAi({ store, getView: () => viewRef.current, onMissingKey: () => setAiSettingsOpen(true) }),
    [store],
  );
  const exportHtml = useCallback(() => {
    const note = store.getSnapshot().activeFile;
    if (note)
      void import('../exchange/exportHtml')
        .then((m) => m.exportAsHtml(note.name, note.content, note.dir))
        .catch(() => {});
  }, [store]);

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

  const searchNotes = useMemo<SearchableNote[]>(
    () =>
      paletteOpen
        ? snap.files.map((f) => ({ id: f.id, name: f.name, content: f.content, lower: f.content.toLowerCase() }))
        : [],
    [paletteOpen, snap.files],
  );
  const searchRef = useRef(searchNotes);
  searchRef.current = searchNotes;
  const searchProvider = useMemo(
    () =>
      makeSearchProvider({
        activeText: () => store.getSnapshot().activeFile?.content ?? null,
        notes: () => searchRef.current,
        jump: (line) => withView((v) => goToLine(v, line)),
        open: (id) => store.openFile(id),
      }),
    [store, withView],
  );

  // Built only while the palette shows them: with many notes the list is not free to make on every keystroke.
  const commands = useMemo(
    () =>
      !paletteOpen
        ? []
        : buildCommands({
            previewOn,
            focusModeOn,
            typewriterOn,
            activeFile: active,
            files: snap.files,
            withView,
            setPreviewOn,
            setFocusModeOn,
            setTypewriterOn,
            setLibraryOpen,
            setHistoryOpen,
            setShortcutsOpen,
            openSettings,
            cycleTheme,
            spellcheckOn: settings.spellcheck,
            setSpellcheck: (spellcheck) => store.setSettings({ spellcheck }),
            cycleDir: () => active && store.setFileDir(active.id, nextDir(active.dir)),
            setReader: (patch) => store.setSettings({ reader: { ...store.getSnapshot().settings.reader, ...patch } }),
            setGoal: () => {
              const answer = window.prompt(
                'Word goal for this note (0 to clear):',
                String(store.getSnapshot().settings.goal),
              );
              if (answer !== null) store.setSettings({ goal: parseGoal(answer) });
            },
            newFile: () => store.newFile(),
            openFile: store.openFile,
            closeFile: store.closeFile,
            deleteFile: store.deleteFile,
            openFromDisk: () => openInput.current?.click(),
            download: downloadActive,
            requestRename: () => setRenameSignal((n) => n + 1),
            exportPdf,
            openAsk: inHost ? () => setAskOpen(true) : undefined,
            inHost,
            folder: folderSync.isAvailable()
              ? {
                  connected: snap.folderConnected,
                  connect: () => void store.connectFolder().catch(() => {}),
                  disconnect: () => void store.disconnectFolder().catch(() => {}),
                }
              : undefined,
            copyContext: () =>
              active && void navigator.clipboard?.writeText(cleanContext(active.content)).catch(() => {}),
            exportHtml,
            copyRich: () =>
              active && void import('../exchange/exportHtml').then((m) => m.copyAsRichText(active.content)),
            exportAll: () =>
              download(EXPORT_ALL_FILE_NAME, exportAllMarkdown(store.getSnapshot().files), 'text/markdown'),
            share: () => active && void createShareLink(active.content, undefined, exportHtml).catch(() => {}),
            backupExport: () => {
              const s = store.getSnapshot();
              download(BACKUP_FILE_NAME, buildBackup(s.files, s.settings), 'application/json');
            },
            backupImport: () => vaultInput.current?.click(),
            storageUsage: () => void storageUsageText().then((t) => window.alert(t)),
            clearAll: () => {
              if (window.confirm(DELETE_ALL_QUESTION)) void store.clearAll();
            },
            openDaily: () => openTodayNote(store),
            openCapture: () => setCaptureOpen(true),
            saveChatFromClipboard: () => void saveChatFromClipboard(store),
            templates: noteTemplates.map((t) => ({
              id: t.id,
              label: t.label,
              create: () => newFromTemplate(store, t.id),
            })),
            openAiSettings: () => setAiSettingsOpen(true),
            openChat: () => noteAi.requireKey() && setChatOpen(true),
            aiTitle: () => void noteAi.aiTitle(),
            aiContinue: () => void noteAi.aiContinue(),
            aiSummarize: () => void noteAi.aiToNewNote(SUMMARY_SYSTEM, `Summary of ${active?.name || 'note'}`),
            aiTranslate: () => {
              const language = window.prompt(TRANSLATE_QUESTION)?.trim();
              if (language)
                void noteAi.aiToNewNote(translateSystem(language), `${active?.name || 'note'} (${language})`);
            },
          }),
    [
      paletteOpen,
      previewOn,
      focusModeOn,
      typewriterOn,
      settings.spellcheck,
      active,
      snap.files,
      snap.folderConnected,
      withView,
      openSettings,
      cycleTheme,
      store,
      downloadActive,
      exportPdf,
      exportHtml,
      inHost,
      noteAi,
    ],
  );

  // Counted when the menu shows it: the editor keeps the count of the note it shows.
  const info = () => {
    const view = viewRef.current;
    const words = view && !previewOn ? editorWordCount(view.state) : active ? wordCount(active.content) : 0;
    return infoLine(words, settings.goal);
  };
  const backlinks = useMemo(
    () => (active ? backlinksTo(snap.files, active) : []),
    // Worked out again when the active note, its name or the number of notes changes.
    [active?.id, active?.name, snap.files.length],
  );

  if (!ready) {
    return (
      <div className="kavro-loading" role="status" aria-label="Loading">
        <div className="kavro-spinner" />
      </div>
    );
  }

  const libraryProps = {
    files: snap.files,
    folders: snap.folders,
    trashed: snap.trashedFiles,
    activeId: active?.id ?? null,
    onDelete: store.deleteFile,
    onRestore: store.restoreFile,
    onDeleteForever: store.deleteForever,
    onEmptyTrash: store.emptyTrash,
    onMove: store.setFolder,
    onTogglePin: store.togglePin,
    onCreateFolder: store.createFolder,
    onRenameFolder: store.renameFolder,
    onDeleteFolder: store.deleteFolder,
  };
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
    <CommandPalette
      open={paletteOpen}
      commands={commands}
      searchProvider={searchProvider}
      recent={recent}
      onRun={(id) => setRecent((r) => updateRecent(r, id))}
      initialQuery={paletteQuery}
      placeholder={placeholder}
      onClose={closePalette}
    />
  );

  const aiSettings = (
    <>
      <AiSettingsDialog
        open={aiSettingsOpen}
        config={settings.ai}
        onClose={() => setAiSettingsOpen(false)}
        onSave={(ai) => store.setSettings({ ai })}
      />
    </>
  );

  if (!active) {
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
          <LibraryPanel
            variant="home"
            {...libraryProps}
            onOpen={store.openFile}
            onNew={(folder) => store.newFile(folder ? { folder } : {})}
          />
        </main>
        {palette('Search notes, or type a command…')}
        <NoticeBar notices={notices} onDismiss={dismissNotice} />
        {aiSettings}
        <ShortcutsDialog open={shortcutsOpen} onClose={() => setShortcutsOpen(false)} />
        {openInputEl}
      </div>
    );
  }

  const rtl = effectiveDirection(active.dir, active.content) === 'rtl';
  return (
    <div className={`kavro-root${rtl ? ' is-rtl' : ''}`}>
      <RootStyle theme={theme} reader={settings.reader} />
      <header className={`kavro-header${headerHidden ? ' is-hidden' : ''}`}>
        <button
          type="button"
          className="kavro-icon-btn"
          title={`Library (${shortcutLabel('library', inHost)})`}
          aria-label="Toggle library"
          aria-expanded={libraryOpen}
          onClick={() => setLibraryOpen((v) => !v)}
        >
          <PanelLeft size={17} />
        </button>
        {snap.openFiles.length > 1 ? (
          <TabBar
            files={snap.openFiles}
            activeId={active.id}
            onActivate={store.openFile}
            onClose={store.closeFile}
            onRename={store.renameFile}
            onNew={() => store.newFile()}
            onReorder={store.reorderTabs}
            onTogglePin={store.togglePin}
            renameSignal={renameSignal}
            newFileLabel="New file"
            closeLabel="Close tab"
          />
        ) : (
          <div className="kavro-spacer" />
        )}
        <HeaderMenu
          previewOn={previewOn}
          theme={theme}
          info={info}
          onNew={() => store.newFile()}
          onOpen={() => openInput.current?.click()}
          onToggleReading={() => setPreviewOn((v) => !v)}
          onCycleTheme={cycleTheme}
          onSettings={openSettings}
          onDownload={downloadActive}
          onExportPdf={exportPdf}
          onExportHtml={exportHtml}
          onCommands={() => openPalette()}
          inHost={inHost}
        />
      </header>

      <main className="kavro-main">
        <NoteBoundary key={`${active.id}:${previewOn}`} text={active.content}>
          {previewOn ? (
            <MarkdownPreview
              content={active.content}
              dir={active.dir}
              noteId={active.id}
              emptyLabel="Nothing to preview yet."
              onShareLink={(hash) => void openShareLink(store, hash)}
            />
          ) : (
            <>
              <MarkdownEditor
                key={active.id}
                noteId={active.id}
                value={active.content}
                dir={active.dir}
                label={active.name}
                placeholder={NOTE_PLACEHOLDER}
                focusModeOn={focusModeOn}
                typewriterOn={typewriterOn}
                spellcheckOn={settings.spellcheck}
                aiConfig={settings.ai}
                onChange={(text) => store.updateContent(active.id, text)}
                autoFocus={focusNextEditor.current}
                holdDraft={store.holdDraft}
                onReady={(view) => {
                  viewRef.current = view;
                  if (view) focusNextEditor.current = true;
                }}
                onOpenAISettings={() => setAiSettingsOpen(true)}
                streamCompletion={streamCompletion}
                getNoteNames={() =>
                  store
                    .getSnapshot()
                    .files.map((f) => f.name)
                    .filter(Boolean)
                }
                getTags={() => collectTags(store.getSnapshot().files.map((f) => f.content))}
                onOpenWikiLink={openWikiLink}
                onOpenTag={(tag) => openPalette(tag)}
              />
              {active.content === '' && <EmptyNoteHint onHelp={() => setShortcutsOpen(true)} />}
            </>
          )}
        </NoteBoundary>
      </main>

      {!previewOn && backlinks.length > 0 && (
        <footer className="kavro-backlinks">
          <span>Linked from</span>
          {backlinks.map((n: NoteRecord) => (
            <button key={n.id} type="button" onClick={() => store.openFile(n.id)}>
              {n.name || 'Untitled'}
            </button>
          ))}
        </footer>
      )}

      {libraryOpen && (
        <div className="kavro-lib-overlay" onMouseDown={(e) => e.target === e.currentTarget && setLibraryOpen(false)}>
          <LibraryPanel
            variant="panel"
            {...libraryProps}
            onOpen={(id) => {
              store.openFile(id);
              setLibraryOpen(false);
            }}
            onNew={(folder) => {
              store.newFile(folder ? { folder } : {});
              setLibraryOpen(false);
            }}
            onClose={() => setLibraryOpen(false)}
          />
        </div>
      )}
      {palette('Search notes, # to jump to a heading, or type a command…')}
      {inHost && (
        <AskDialog
          open={askOpen}
          onClose={() => setAskOpen(false)}
          onOpenHit={(path) => {
            const note = store.getSnapshot().files.find((f) => f.path === path);
            if (note) store.openFile(note.id);
          }}
        />
      )}
      <HistoryDialog
        open={historyOpen}
        fileId={active.id}
        onClose={() => setHistoryOpen(false)}
        onRestore={(text) => store.updateContent(active.id, text)}
      />
      {aiSettings}
      <ChatDialog
        open={chatOpen}
        config={settings.ai}
        noteContent={active.content}
        noteName={active.name}
        onClose={() => setChatOpen(false)}
        onOpenSettings={openAiSettingsOverChat}
      />
      <ShortcutsDialog open={shortcutsOpen} onClose={() => setShortcutsOpen(false)} />
      <QuickCapture
        open={captureOpen}
        onCapture={(text) => capture(store, text)}
        onClose={() => setCaptureOpen(false)}
      />
      <SetupDialog
        open={setupOpen}
        welcome={setupWelcome}
        theme={theme}
        onSetTheme={store.setTheme}
        spellcheck={settings.spellcheck}
        onSetSpellcheck={(spellcheck) => store.setSettings({ spellcheck })}
        onClose={() => {
          setSetupOpen(false);
          setSetupWelcome(false);
          markOnboarded();
        }}
      />
      <NoticeBar notices={notices} onDismiss={dismissNotice} />
      {nudgeShown && <NudgeBar onOpenToday={() => openTodayNote(store)} onHide={() => setNudgeShown(false)} />}
      <ConflictBar note={active} onResolve={(restore) => void store.resolveConflict(active.id, restore)} />
      {sync.status !== 'off' ? (
        <div
          className={`kavro-sync is-${sync.status}`}
          role="status"
          aria-live="polite"
          title="Saved to your notes folder. Your AI re-indexes it within about a second."
        >
          <span className="kavro-sync-dot" aria-hidden="true" />
          {sync.label}
        </div>
      ) : (
        // In the browser the database is the notes' only home: a failed write there shows too.
        snap.saveError && (
          <div className="kavro-sync is-failed" role="status" aria-live="polite">
            <span className="kavro-sync-dot" aria-hidden="true" />
            {`Not saved: ${snap.saveError}`}
          </div>
        )
      )}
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
