// The app's actions, keyed by id: each one's label, group, key and what it does. The window's
// key handler, the header menu, the palette and the shortcuts dialog all read this table, so
// a key that is shown is a key that works, and a key the app takes is taken once.
import type { EditorView, KeyBinding } from '@codemirror/view';
import { foldAll, unfoldAll } from '@codemirror/language';
import { openSearchPanel } from '@codemirror/search';
import { insertLink, toggleHeading, toggleLinePrefix, toggleWrap } from '../editor/commands';
import { SUMMARY_SYSTEM, TRANSLATE_QUESTION, translateSystem } from '../ai/prompts';
import type { NoteAi } from '../ai/noteActions';
import { BACKUP_FILE_NAME, buildBackup } from '../exchange/backup';
import { cleanContext } from '../exchange/cleanContext';
import { download } from '../exchange/download';
import { EXPORT_ALL_FILE_NAME, exportAllMarkdown } from '../exchange/exportAll';
import {
  DELETE_ALL_QUESTION,
  createShareLink,
  newFromTemplate,
  openTodayNote,
  saveChatFromClipboard,
} from '../exchange/notesOps';
import { storageUsageText } from '../exchange/storageUsage';
import { noteTemplates } from '../exchange/templates';
import { fileSlug } from '../storage/paths';
import type { NotesStore } from '../storage/store';
import type { ReaderSettings } from '../storage/types';
import type { PaletteGroup } from './palette';
import {
  codeMirrorKey,
  currentPlatform,
  keyCap,
  keysApply,
  keysLabel,
  modName,
  pressIs,
  type KeyPress,
  type Keys,
  type Platform,
} from './shortcuts';
import { nextDir, nextTheme } from './theme';
import { parseGoal } from './text';
import type { ViewChange } from './viewState';

/** What an action's label and availability depend on. */
export interface ActionState {
  inHost: boolean;
  /** A note is open: the editing view, not the home view. */
  note: boolean;
  previewOn: boolean;
  focusModeOn: boolean;
  typewriterOn: boolean;
  spellcheckOn: boolean;
  /** The browser's folder sync: absent without a folder picker. */
  folder: 'none' | 'connected' | 'disconnected';
}

/** What actions act on, read when they run. */
export interface ActionContext {
  store: NotesStore;
  change: (c: ViewChange) => void;
  /** The live editor of the open note, when there is one. */
  editor: () => EditorView | null;
  ai: NoteAi;
  openFromDisk: () => void;
  restoreBackup: () => void;
  saveNow: () => void;
}

export interface Action {
  id: string;
  label: string | ((s: ActionState) => string);
  /** The header menu's name for it, where that differs. */
  menuLabel?: string;
  group: PaletteGroup;
  keys?: Keys;
  /** The shortcuts dialog's description of the key; keys without one are not listed there. */
  help?: string;
  /** An editing command: its key is the editor's, working while the note's editor has the focus. */
  edit?: (view: EditorView) => boolean;
  /** Works only with a note open (the home view has no editor, overlays or exports). */
  needsNote?: boolean;
  when?: (s: ActionState) => boolean;
  /** Listed in the palette; false for the ones only a key or the menu reaches. */
  palette?: boolean;
  run: (ctx: ActionContext) => void;
}

const mod = (key: string, only?: Keys['only']): Keys => ({ key, mod: true, ...(only ? { only } : {}) });

const activeNote = (ctx: ActionContext) => ctx.store.getSnapshot().activeFile;

function editing(id: string, label: string, edit: (view: EditorView) => boolean, more: Partial<Action> = {}): Action {
  return {
    id,
    label,
    group: 'format',
    needsNote: true,
    edit,
    run: (ctx) => {
      const view = ctx.editor();
      if (view) edit(view);
    },
    ...more,
  };
}

function downloadActive(ctx: ActionContext): void {
  const note = activeNote(ctx);
  if (note) download(`${fileSlug(note.name)}.md`, note.content, 'text/markdown;charset=utf-8');
}

/** The HTML export of the open note; its code loads on first use. */
export function exportActiveHtml(store: NotesStore): void {
  const note = store.getSnapshot().activeFile;
  if (note)
    void import('../exchange/exportHtml')
      .then((m) => m.exportAsHtml(note.name, note.content, note.dir))
      .catch(() => {});
}

function askText(question: string, value?: string): string | null {
  return window.prompt(question, value);
}

const reader = (id: string, label: string, patch: Partial<ReaderSettings>): Action => ({
  id,
  label,
  group: 'reader',
  run: ({ store }) => store.setSettings({ reader: { ...store.getSnapshot().settings.reader, ...patch } }),
});

/** Every action, in the palette's order. */
export const ACTIONS: readonly Action[] = [
  {
    id: 'palette',
    label: 'Command palette',
    menuLabel: 'More commands…',
    group: 'view',
    palette: false,
    keys: mod('k'),
    help: 'Command palette (search, jump, everything)',
    run: (ctx) => ctx.change({ type: 'toggle', overlay: { kind: 'palette', query: '' } }),
  },
  {
    id: 'save',
    label: 'Save now',
    group: 'file',
    palette: false,
    keys: mod('s', 'host'),
    help: 'Show that the note is saved (it saves as you type)',
    run: (ctx) => ctx.saveNow(),
  },
  {
    id: 'settings',
    label: 'Settings…',
    group: 'view',
    keys: mod(','),
    help: 'Settings',
    run: (ctx) => ctx.change({ type: 'open', overlay: { kind: 'setup', welcome: false } }),
  },
  editing('bold', 'Bold', (v) => toggleWrap(v, '**'), { keys: mod('b') }),
  editing('italic', 'Italic', (v) => toggleWrap(v, '*'), { keys: mod('i') }),
  editing('find', 'Find & replace', openSearchPanel, { keys: mod('f'), help: 'Find & replace', palette: false }),
  editing('strike', 'Strikethrough', (v) => toggleWrap(v, '~~')),
  editing('code', 'Inline code', (v) => toggleWrap(v, '`')),
  editing('link', 'Insert link', (v) => insertLink(v)),
  ...[1, 2, 3].map((level) => editing(`h${level}`, `Heading ${level}`, (v) => toggleHeading(v, level))),
  editing('quote', 'Quote', (v) => toggleLinePrefix(v, '> ')),
  editing('bullet', 'Bullet list', (v) => toggleLinePrefix(v, '- ')),
  editing('task', 'Task item', (v) => toggleLinePrefix(v, '- [ ] ')),
  {
    id: 'reading',
    label: (s) => (s.previewOn ? 'Exit reading view' : 'Reading view'),
    menuLabel: 'Reading view',
    group: 'view',
    needsNote: true,
    keys: mod('e'),
    help: 'Toggle reading view',
    run: (ctx) => ctx.change({ type: 'mode', mode: 'previewOn' }),
  },
  {
    id: 'focus',
    label: (s) => (s.focusModeOn ? 'Disable focus mode' : 'Focus mode'),
    group: 'view',
    needsNote: true,
    run: (ctx) => ctx.change({ type: 'mode', mode: 'focusModeOn' }),
  },
  {
    id: 'typewriter',
    label: (s) => (s.typewriterOn ? 'Disable typewriter' : 'Typewriter mode'),
    group: 'view',
    needsNote: true,
    run: (ctx) => ctx.change({ type: 'mode', mode: 'typewriterOn' }),
  },
  {
    id: 'close-tab',
    label: 'Close tab',
    group: 'file',
    needsNote: true,
    keys: mod('w', 'host'),
    help: 'Close tab',
    run: (ctx) => {
      const note = activeNote(ctx);
      if (note) ctx.store.closeFile(note.id);
    },
  },
  {
    id: 'theme',
    label: 'Cycle theme',
    menuLabel: 'Theme',
    group: 'view',
    run: ({ store }) => store.setTheme(nextTheme(store.getSnapshot().theme)),
  },
  {
    id: 'dir',
    label: 'Cycle text direction',
    group: 'view',
    needsNote: true,
    run: (ctx) => {
      const note = activeNote(ctx);
      if (note) ctx.store.setFileDir(note.id, nextDir(note.dir));
    },
  },
  {
    id: 'spelling',
    label: (s) => (s.spellcheckOn ? 'Stop checking spelling' : 'Check spelling'),
    group: 'view',
    run: ({ store }) => store.setSettings({ spellcheck: !store.getSnapshot().settings.spellcheck }),
  },
  {
    id: 'context',
    label: 'Copy as clean context',
    group: 'ai',
    needsNote: true,
    run: (ctx) => {
      const note = activeNote(ctx);
      if (note) void navigator.clipboard?.writeText(cleanContext(note.content)).catch(() => {});
    },
  },
  {
    id: 'goal',
    label: 'Set word goal…',
    group: 'view',
    run: ({ store }) => {
      const answer = askText('Word goal for this note (0 to clear):', String(store.getSnapshot().settings.goal));
      if (answer !== null) store.setSettings({ goal: parseGoal(answer) });
    },
  },
  {
    id: 'new',
    label: 'New file',
    group: 'file',
    keys: mod('n', 'host'),
    help: 'New note',
    run: ({ store }) => void store.newFile(),
  },
  { id: 'open', label: 'Open file…', menuLabel: 'Open…', group: 'file', run: (ctx) => ctx.openFromDisk() },
  {
    id: 'download',
    label: 'Download .md',
    group: 'file',
    needsNote: true,
    keys: mod('s', 'browser'),
    help: 'Download current note',
    run: downloadActive,
  },
  { id: 'rename', label: 'Rename file', group: 'file', needsNote: true, run: (ctx) => ctx.change({ type: 'rename' }) },
  {
    id: 'history',
    label: 'Version history',
    group: 'file',
    needsNote: true,
    run: (ctx) => ctx.change({ type: 'open', overlay: { kind: 'history' } }),
  },
  {
    id: 'shortcuts',
    label: 'Keyboard shortcuts',
    group: 'view',
    keys: { key: '?', mod: false },
    run: (ctx) => ctx.change({ type: 'open', overlay: { kind: 'shortcuts' } }),
  },
  {
    id: 'library',
    label: 'Open library',
    group: 'view',
    needsNote: true,
    keys: mod('\\'),
    help: 'Library',
    run: (ctx) => ctx.change({ type: 'toggle', overlay: { kind: 'library' } }),
  },
  {
    id: 'delete-note',
    label: 'Move note to Trash',
    group: 'file',
    needsNote: true,
    run: (ctx) => {
      const note = activeNote(ctx);
      if (note) ctx.store.deleteFile(note.id);
    },
  },
  {
    id: 'ai-settings',
    label: 'AI settings',
    group: 'ai',
    run: (ctx) => ctx.change({ type: 'open', overlay: { kind: 'ai-settings' } }),
  },
  {
    id: 'ai-chat',
    label: 'AI: Chat with note',
    group: 'ai',
    needsNote: true,
    run: (ctx) => ctx.ai.requireKey() && ctx.change({ type: 'open', overlay: { kind: 'chat' } }),
  },
  { id: 'ai-title', label: 'AI: Title this note', group: 'ai', needsNote: true, run: (ctx) => void ctx.ai.aiTitle() },
  {
    id: 'ai-continue',
    label: 'AI: Continue writing',
    group: 'ai',
    needsNote: true,
    run: (ctx) => void ctx.ai.aiContinue(),
  },
  {
    id: 'ai-summarize',
    label: 'AI: Summarize note',
    group: 'ai',
    needsNote: true,
    run: (ctx) => void ctx.ai.aiToNewNote(SUMMARY_SYSTEM, `Summary of ${activeNote(ctx)?.name || 'note'}`),
  },
  {
    id: 'ai-translate',
    label: 'AI: Translate note…',
    group: 'ai',
    needsNote: true,
    run: (ctx) => {
      const language = askText(TRANSLATE_QUESTION)?.trim();
      if (language)
        void ctx.ai.aiToNewNote(translateSystem(language), `${activeNote(ctx)?.name || 'note'} (${language})`);
    },
  },
  { id: 'daily', label: "Open today's note", group: 'capture', run: ({ store }) => openTodayNote(store) },
  {
    id: 'capture',
    label: 'Quick capture…',
    group: 'capture',
    needsNote: true,
    run: (ctx) => ctx.change({ type: 'open', overlay: { kind: 'capture' } }),
  },
  {
    id: 'save-chat',
    label: 'Save a chat from clipboard…',
    group: 'capture',
    run: ({ store }) => void saveChatFromClipboard(store),
  },
  ...noteTemplates.map((t): Action => ({
    id: `tpl-${t.id}`,
    label: `New from template: ${t.label}`,
    group: 'capture',
    run: ({ store }) => newFromTemplate(store, t.id),
  })),
  {
    id: 'export-pdf',
    label: 'Export to PDF',
    menuLabel: 'Export as PDF',
    group: 'export',
    needsNote: true,
    run: (ctx) => {
      ctx.change({ type: 'mode', mode: 'previewOn', on: true });
      setTimeout(() => window.print(), 350);
    },
  },
  editing('fold-all', 'Fold all sections', foldAll, { group: 'view' }),
  editing('unfold-all', 'Unfold all sections', unfoldAll, { group: 'view' }),
  {
    id: 'export-html',
    label: 'Export as HTML',
    group: 'export',
    needsNote: true,
    run: ({ store }) => exportActiveHtml(store),
  },
  {
    id: 'copy-rich',
    label: 'Copy as rich text',
    group: 'export',
    needsNote: true,
    run: (ctx) => {
      const note = activeNote(ctx);
      if (note) void import('../exchange/exportHtml').then((m) => m.copyAsRichText(note.content));
    },
  },
  {
    id: 'export-all',
    label: 'Export all notes (.md)',
    group: 'export',
    run: ({ store }) => download(EXPORT_ALL_FILE_NAME, exportAllMarkdown(store.getSnapshot().files), 'text/markdown'),
  },
  {
    id: 'share',
    label: 'Create share link',
    group: 'export',
    needsNote: true,
    run: ({ store }) => {
      const note = store.getSnapshot().activeFile;
      if (note) void createShareLink(note.content, undefined, () => exportActiveHtml(store)).catch(() => {});
    },
  },
  {
    id: 'backup-export',
    label: 'Back up everything (JSON)',
    group: 'data',
    run: ({ store }) => {
      const s = store.getSnapshot();
      download(BACKUP_FILE_NAME, buildBackup(s.files, s.settings), 'application/json');
    },
  },
  {
    id: 'backup-import',
    label: 'Restore from backup…',
    group: 'data',
    needsNote: true,
    run: (ctx) => ctx.restoreBackup(),
  },
  {
    id: 'storage',
    label: 'Storage usage',
    group: 'data',
    run: () => void storageUsageText().then((t) => window.alert(t)),
  },
  {
    id: 'clear-all',
    label: 'Delete all local data…',
    group: 'data',
    run: ({ store }) => {
      if (window.confirm(DELETE_ALL_QUESTION)) void store.clearAll();
    },
  },
  reader('reader-serif', 'Reader font: Serif', { font: 'serif' }),
  reader('reader-sans', 'Reader font: Sans', { font: 'sans' }),
  reader('reader-mono', 'Reader font: Mono', { font: 'mono' }),
  reader('width-narrow', 'Width: Narrow', { width: 'narrow' }),
  reader('width-normal', 'Width: Normal', { width: 'normal' }),
  reader('width-wide', 'Width: Wide', { width: 'wide' }),
  reader('size-sm', 'Text size: Small', { size: 'sm' }),
  reader('size-md', 'Text size: Medium', { size: 'md' }),
  reader('size-lg', 'Text size: Large', { size: 'lg' }),
  {
    id: 'folder-off',
    label: 'Disconnect folder',
    group: 'file',
    when: (s) => s.folder === 'connected',
    run: ({ store }) => void store.disconnectFolder().catch(() => {}),
  },
  {
    id: 'folder-on',
    label: 'Connect folder (sync to disk)',
    group: 'file',
    when: (s) => s.folder === 'disconnected',
    run: ({ store }) => void store.connectFolder().catch(() => {}),
  },
  // Asking needs the host's search; elsewhere its key is still taken, doing nothing.
  {
    id: 'ask-notes',
    label: 'Ask your notes…',
    group: 'file',
    needsNote: true,
    when: (s) => s.inHost,
    keys: mod('j'),
    help: 'Ask your notes',
    run: (ctx) => ctx.change({ type: 'toggle', overlay: { kind: 'ask' } }),
  },
];

const BY_ID = new Map(ACTIONS.map((a) => [a.id, a]));

export function action(id: string): Action | undefined {
  return BY_ID.get(id);
}

/** Whether the action can act here and now. */
export function available(a: Action, s: ActionState): boolean {
  return (!a.needsNote || s.note) && (!a.when || a.when(s));
}

export function labelOf(a: Action, s: ActionState): string {
  return typeof a.label === 'function' ? a.label(s) : a.label;
}

/** The action's key where the page runs (host or browser), if it has one there. */
export function keysOf(id: string, inHost: boolean): Keys | undefined {
  const k = action(id)?.keys;
  return k && keysApply(k, inHost) ? k : undefined;
}

/** The key cap of an action here ("Ctrl+K"), or nothing when it has no key in this context. */
export function keyLabel(id: string, inHost: boolean, platform: Platform = currentPlatform()): string | undefined {
  const k = keysOf(id, inHost);
  return k && keysLabel(k, platform);
}

function isEditable(el: unknown): boolean {
  if (typeof HTMLElement === 'undefined' || !(el instanceof HTMLElement)) return false;
  return el.isContentEditable || el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT';
}

/**
 * The window action a key press means, or null. Editing commands are the editor's keys; a
 * key without the modifier is never taken from a field or the editor, where it types.
 */
export function windowAction(
  e: KeyPress & { target?: EventTarget | null },
  inHost: boolean,
  platform: Platform = currentPlatform(),
): Action | null {
  for (const a of ACTIONS) {
    if (a.edit || !a.keys || !keysApply(a.keys, inHost) || !pressIs(a.keys, e, platform)) continue;
    return a.keys.mod || !isEditable(e.target) ? a : null;
  }
  return null;
}

/** The editor's bindings for the editing commands that have a key. */
export function editorBindings(): KeyBinding[] {
  return ACTIONS.filter((a) => a.edit && a.keys).map((a) => ({
    key: codeMirrorKey(a.keys!),
    run: a.edit!,
    preventDefault: true,
  }));
}

/** The rows of the shortcuts dialog (key text, description) for this context, in order. */
export function helpRows(inHost: boolean, platform: Platform = currentPlatform()): Array<readonly [string, string]> {
  const here: ActionState = {
    inHost,
    note: true,
    previewOn: false,
    focusModeOn: false,
    typewriterOn: false,
    spellcheckOn: false,
    folder: 'none',
  };
  const row = (id: string): Array<readonly [string, string]> => {
    const a = action(id);
    const cap = keyLabel(id, inHost, platform);
    return a?.help && cap && available(a, here) ? [[cap, a.help]] : [];
  };
  const cap = (id: string) => keyLabel(id, inHost, platform)!;
  return [
    ...row('palette'),
    ...row('download'),
    ...row('save'),
    ...row('reading'),
    ...row('find'),
    [`${cap('bold')} / ${keyCap(action('italic')!.keys!.key)}`, 'Bold / italic'],
    ...row('new'),
    ...row('close-tab'),
    ...row('library'),
    ...row('ask-notes'),
    ...row('settings'),
    ['/', 'Slash menu — insert blocks & snippets'],
    ['[[', 'Link to a note (wiki-link)'],
    ['@', 'Tag a note (e.g. @ideas)'],
    [`${modName(platform)}-click`, 'Follow a wiki-link or tag'],
    [`${cap('palette')} then #`, 'Jump to a heading (outline)'],
    ['Tab', 'Indent'],
    [cap('shortcuts'), 'This help'],
  ];
}
