// The palette's command list, in its fixed order. Commands whose action has no provider in
// the context are left out rather than shown doing nothing.
import { EditorView } from '@codemirror/view';
import { foldAll, unfoldAll } from '@codemirror/language';
import { insertLink, toggleHeading, toggleLinePrefix, toggleWrap } from '../editor/commands';
import type { NoteRecord, ReaderSettings } from '../storage/types';
import type { PaletteItem } from './palette';
import { commandHint } from './shortcuts';

type Toggle = (next: boolean | ((v: boolean) => boolean)) => void;

export interface CommandContext {
  /** Inside the host, where some keys differ (shortcuts.ts); false when absent. */
  inHost?: boolean;
  previewOn: boolean;
  focusModeOn: boolean;
  typewriterOn: boolean;
  activeFile: NoteRecord | null;
  /** Visible notes in collection order. */
  files: readonly NoteRecord[];
  withView: (fn: (view: EditorView) => void) => void;
  setPreviewOn: Toggle;
  setFocusModeOn: Toggle;
  setTypewriterOn: Toggle;
  setLibraryOpen: Toggle;
  setHistoryOpen: Toggle;
  setShortcutsOpen: Toggle;
  openSettings: () => void;
  cycleTheme: () => void;
  /** Spell checking in the editor, when the view offers the switch. */
  spellcheckOn?: boolean;
  setSpellcheck?: (on: boolean) => void;
  cycleDir: () => void;
  setReader: (patch: Partial<ReaderSettings>) => void;
  setGoal: () => void;
  newFile: () => void;
  openFile: (id: string) => void;
  closeFile: (id: string) => void;
  deleteFile: (id: string) => void;
  openFromDisk: () => void;
  download: () => void;
  requestRename: () => void;
  exportPdf: () => void;
  /** Host-only "Ask your notes…"; absent outside the host. */
  openAsk?: () => void;
  /** Browser folder sync; absent where the page has no folder picker. */
  folder?: { connected: boolean; connect: () => void; disconnect: () => void };
  // Actions provided by the exchange, capture and AI modules as they exist.
  copyContext?: () => void;
  exportHtml?: () => void;
  copyRich?: () => void;
  exportAll?: () => void;
  share?: () => void;
  backupExport?: () => void;
  backupImport?: () => void;
  storageUsage?: () => void;
  clearAll?: () => void;
  openDaily?: () => void;
  openCapture?: () => void;
  saveChatFromClipboard?: () => void;
  templates?: ReadonlyArray<{ id: string; label: string; create: () => void }>;
  openAiSettings?: () => void;
  openChat?: () => void;
  aiTitle?: () => void;
  aiContinue?: () => void;
  aiSummarize?: () => void;
  aiTranslate?: () => void;
}

/** Every command of the palette, in order, for the current view state. */
export function buildCommands(ctx: CommandContext): PaletteItem[] {
  const list: PaletteItem[] = [];
  // A command's hint is its key in the shortcut table, when it has one here.
  const add = (id: string, label: string, group: PaletteItem['group'], run: (() => void) | undefined) => {
    const hint = commandHint(id, !!ctx.inHost);
    if (run) list.push({ id, label, group, run, ...(hint ? { hint } : {}) });
  };
  const onView = (fn: (view: EditorView) => void) => () => ctx.withView(fn);
  const active = ctx.activeFile;
  const withActive = (fn: (note: NoteRecord) => void) => () => active && fn(active);

  add('settings', 'Settings…', 'view', ctx.openSettings);
  add(
    'bold',
    'Bold',
    'format',
    onView((v) => toggleWrap(v, '**')),
  );
  add(
    'italic',
    'Italic',
    'format',
    onView((v) => toggleWrap(v, '*')),
  );
  add(
    'strike',
    'Strikethrough',
    'format',
    onView((v) => toggleWrap(v, '~~')),
  );
  add(
    'code',
    'Inline code',
    'format',
    onView((v) => toggleWrap(v, '`')),
  );
  add(
    'link',
    'Insert link',
    'format',
    onView((v) => insertLink(v)),
  );
  for (const level of [1, 2, 3])
    add(
      `h${level}`,
      `Heading ${level}`,
      'format',
      onView((v) => toggleHeading(v, level)),
    );
  add(
    'quote',
    'Quote',
    'format',
    onView((v) => toggleLinePrefix(v, '> ')),
  );
  add(
    'bullet',
    'Bullet list',
    'format',
    onView((v) => toggleLinePrefix(v, '- ')),
  );
  add(
    'task',
    'Task item',
    'format',
    onView((v) => toggleLinePrefix(v, '- [ ] ')),
  );
  add('reading', ctx.previewOn ? 'Exit reading view' : 'Reading view', 'view', () => ctx.setPreviewOn((v) => !v));
  add('focus', ctx.focusModeOn ? 'Disable focus mode' : 'Focus mode', 'view', () => ctx.setFocusModeOn((v) => !v));
  add('typewriter', ctx.typewriterOn ? 'Disable typewriter' : 'Typewriter mode', 'view', () =>
    ctx.setTypewriterOn((v) => !v),
  );
  add(
    'close-tab',
    'Close tab',
    'file',
    withActive((n) => ctx.closeFile(n.id)),
  );
  add('theme', 'Cycle theme', 'view', ctx.cycleTheme);
  add('dir', 'Cycle text direction', 'view', ctx.cycleDir);
  const setSpellcheck = ctx.setSpellcheck;
  add(
    'spelling',
    ctx.spellcheckOn ? 'Stop checking spelling' : 'Check spelling',
    'view',
    setSpellcheck && (() => setSpellcheck(!ctx.spellcheckOn)),
  );
  add('context', 'Copy as clean context', 'ai', ctx.copyContext);
  add('goal', 'Set word goal…', 'view', ctx.setGoal);
  add('new', 'New file', 'file', ctx.newFile);
  add('open', 'Open file…', 'file', ctx.openFromDisk);
  add('download', 'Download .md', 'file', ctx.download);
  add('rename', 'Rename file', 'file', ctx.requestRename);
  add('history', 'Version history', 'file', () => ctx.setHistoryOpen(true));
  add('shortcuts', 'Keyboard shortcuts', 'view', () => ctx.setShortcutsOpen(true));
  add('library', 'Open library', 'view', () => ctx.setLibraryOpen((v) => !v));
  add(
    'delete-note',
    'Move note to Trash',
    'file',
    withActive((n) => ctx.deleteFile(n.id)),
  );
  add('ai-settings', 'AI settings', 'ai', ctx.openAiSettings);
  add('ai-chat', 'AI: Chat with note', 'ai', ctx.openChat);
  add('ai-title', 'AI: Title this note', 'ai', ctx.aiTitle);
  add('ai-continue', 'AI: Continue writing', 'ai', ctx.aiContinue);
  add('ai-summarize', 'AI: Summarize note', 'ai', ctx.aiSummarize);
  add('ai-translate', 'AI: Translate note…', 'ai', ctx.aiTranslate);
  add('daily', "Open today's note", 'capture', ctx.openDaily);
  add('capture', 'Quick capture…', 'capture', ctx.openCapture);
  add('save-chat', 'Save a chat from clipboard…', 'capture', ctx.saveChatFromClipboard);
  for (const t of ctx.templates ?? []) add(`tpl-${t.id}`, `New from template: ${t.label}`, 'capture', t.create);
  add('export-pdf', 'Export to PDF', 'export', ctx.exportPdf);
  add(
    'fold-all',
    'Fold all sections',
    'view',
    onView((v) => foldAll(v)),
  );
  add(
    'unfold-all',
    'Unfold all sections',
    'view',
    onView((v) => unfoldAll(v)),
  );
  add('export-html', 'Export as HTML', 'export', ctx.exportHtml);
  add('copy-rich', 'Copy as rich text', 'export', ctx.copyRich);
  add('export-all', 'Export all notes (.md)', 'export', ctx.exportAll);
  add('share', 'Create share link', 'export', ctx.share);
  add('backup-export', 'Back up everything (JSON)', 'data', ctx.backupExport);
  add('backup-import', 'Restore from backup…', 'data', ctx.backupImport);
  add('storage', 'Storage usage', 'data', ctx.storageUsage);
  add('clear-all', 'Delete all local data…', 'data', ctx.clearAll);
  const reader: Array<[string, string, Partial<ReaderSettings>]> = [
    ['reader-serif', 'Reader font: Serif', { font: 'serif' }],
    ['reader-sans', 'Reader font: Sans', { font: 'sans' }],
    ['reader-mono', 'Reader font: Mono', { font: 'mono' }],
    ['width-narrow', 'Width: Narrow', { width: 'narrow' }],
    ['width-normal', 'Width: Normal', { width: 'normal' }],
    ['width-wide', 'Width: Wide', { width: 'wide' }],
    ['size-sm', 'Text size: Small', { size: 'sm' }],
    ['size-md', 'Text size: Medium', { size: 'md' }],
    ['size-lg', 'Text size: Large', { size: 'lg' }],
  ];
  for (const [id, label, patch] of reader) add(id, label, 'reader', () => ctx.setReader(patch));
  if (ctx.folder) {
    const f = ctx.folder;
    if (f.connected) add('folder-off', 'Disconnect folder', 'file', f.disconnect);
    else add('folder-on', 'Connect folder (sync to disk)', 'file', f.connect);
  }
  add('ask-notes', 'Ask your notes…', 'file', ctx.openAsk);
  const others = ctx.files.filter((f) => f.id !== active?.id).sort((a, b) => b.updatedAt - a.updatedAt);
  for (const f of others) add(`go:${f.id}`, `→ ${f.name || 'Untitled'}`, 'go', () => ctx.openFile(f.id));
  return list;
}

/** Puts the caret at the start of line n (clamped), centres it and focuses the editor. */
export function goToLine(view: EditorView, n: number): void {
  const doc = view.state.doc;
  const line = doc.line(Math.min(Math.max(1, Math.round(n)), doc.lines));
  view.dispatch({ selection: { anchor: line.from }, effects: EditorView.scrollIntoView(line.from, { y: 'center' }) });
  view.focus();
}
