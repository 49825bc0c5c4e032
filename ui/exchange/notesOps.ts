/**
 * Ways notes enter the collection from outside the editor: today's note, captures,
 * chats from the clipboard, templates and share links.
 */
import type { NotesStore } from '../storage/store';
import type { NoteRecord } from '../storage/types';
import { displayTitle } from '../storage/displayTitle';
import { localDate, localTime } from './dates';
import { chatToNote } from './chatImport';
import { templateNote, type NoteTemplate } from './templates';
import { placeCaretWhenOpened } from '../editor/openingCaret';
import { SHARE_NEEDS_ADDRESS, shareLinkBase } from './shareBase';

export const CLIPBOARD_UNREADABLE = "Couldn't read the clipboard. Copy a conversation first, then try again.";
export const CLIPBOARD_EMPTY = 'The clipboard is empty. Copy a chat first, then try again.';
export const SHARE_PASSPHRASE_QUESTION = 'Passphrase to encrypt (leave blank for none):';
export const SHARE_COPIED = 'Share link copied to clipboard.';
export const SHARE_OPEN_PASSPHRASE = 'This shared note is encrypted. Passphrase:';
export const SHARE_OPEN_FAILED = 'Could not open the shared note (wrong passphrase?).';
export const DELETE_ALL_QUESTION = 'Delete ALL notes, history, and settings on this device? This cannot be undone.';

/** The visible note named exactly as today's date, first in collection order. */
export function findTodayNote(store: NotesStore, now = new Date()): NoteRecord | undefined {
  const date = localDate(now);
  return store.getSnapshot().files.find((n) => n.name === date);
}

export function openTodayNote(store: NotesStore, now = new Date()): void {
  const today = findTodayNote(store, now);
  if (today) store.openFile(today.id);
  else {
    const date = localDate(now);
    newHeadedNote(store, date);
  }
}

/** A new note holding only the heading `name`, named so, with the caret below the heading. */
export function newHeadedNote(store: NotesStore, name: string): NoteRecord {
  const content = `# ${name}\n\n`;
  const note = store.newFile({ name, autoNamed: false, content });
  placeCaretWhenOpened(note.id, content.length);
  return note;
}

/** Appends "- HH:MM text" to today's note, creating the note when missing. */
export function capture(store: NotesStore, text: string, now = new Date()): void {
  const line = `- ${localTime(now)} ${text}`;
  const today = findTodayNote(store, now);
  if (today) {
    const sep = today.content === '' || today.content.endsWith('\n') ? '' : '\n';
    store.updateContent(today.id, `${today.content}${sep}${line}\n`);
    store.openFile(today.id);
  } else {
    const date = localDate(now);
    store.newFile({ name: date, autoNamed: false, content: `# ${date}\n\n${line}\n` });
  }
}

/** A new auto-named note with the given text, already named by it. */
export function newAutoNamedNote(store: NotesStore, content: string): NoteRecord {
  return store.newFile({ content, name: displayTitle(content), autoNamed: true });
}

/** A new note from a template, with the caret where the template's first writing goes. */
export function newFromTemplate(store: NotesStore, id: NoteTemplate['id'], now = new Date()): void {
  const { text, caret } = templateNote(id, now);
  placeCaretWhenOpened(newAutoNamedNote(store, text).id, caret);
}

/** Reads a chat transcript from the clipboard into a new note; problems go to `alert`. */
export async function saveChatFromClipboard(
  store: NotesStore,
  readText: () => Promise<string> = () => navigator.clipboard.readText(),
  alert: (message: string) => void = window.alert.bind(window),
): Promise<void> {
  let text: string;
  try {
    text = await readText();
  } catch {
    alert(CLIPBOARD_UNREADABLE);
    return;
  }
  if (typeof text !== 'string' || !text.trim()) {
    alert(CLIPBOARD_EMPTY);
    return;
  }
  const { title, text: content } = chatToNote(text);
  store.newFile({ name: title, autoNamed: false, content });
}

export interface PageDialogs {
  /** A passphrase typed into a field that hides it; null when cancelled. */
  askPassphrase(question: string): Promise<string | null>;
  confirm(question: string): Promise<boolean>;
  alert(message: string): void;
  /** Offers the HTML export in place of something that cannot be done; true to export. */
  offerExport?(question: string): Promise<boolean>;
}

const browserDialogs: PageDialogs = {
  askPassphrase: async (question) => {
    const { askInPage } = await import('./pageDialog');
    return askInPage({ title: question, passphrase: true, confirmLabel: 'OK' });
  },
  confirm: async (question) => {
    const { askInPage } = await import('./pageDialog');
    return (await askInPage({ title: question, confirmLabel: 'Open' })) === true;
  },
  alert: (m) => window.alert(m),
  offerExport: async (question) => {
    const { askInPage } = await import('./pageDialog');
    return (await askInPage({ title: question, confirmLabel: 'Export as HTML' })) === true;
  },
};

/** Asks for an optional passphrase, copies the link of the note's text and says so. */
export async function createShareLink(
  text: string,
  dialogs: PageDialogs = browserDialogs,
  exportInstead?: () => void,
  base: string | null = shareLinkBase(location.href),
): Promise<void> {
  if (base === null) {
    if (await (dialogs.offerExport ?? dialogs.confirm)(SHARE_NEEDS_ADDRESS)) exportInstead?.();
    return;
  }
  const passphrase = await dialogs.askPassphrase(SHARE_PASSPHRASE_QUESTION);
  if (passphrase === null) return;
  const { encodeShareFragment, shareLink } = await import('./shareLink');
  const link = shareLink(base, await encodeShareFragment(text, passphrase));
  await navigator.clipboard.writeText(link);
  dialogs.alert(SHARE_COPIED);
}

/** The question asked before a shared note is taken in. */
export const openSharedQuestion = (title: string) => `Open the shared note '${title}'?`;

/**
 * Opens the note of a share fragment ("#s=…"), from whatever road it came: asks for the
 * passphrase of an encrypted one, then asks before adding it. "failed" when the link could not
 * be read (the user was told why).
 */
export async function openShareLink(
  store: NotesStore,
  hash: string,
  dialogs: PageDialogs = browserDialogs,
): Promise<'opened' | 'declined' | 'failed'> {
  const { decodeShareFragment, parseShareFragment, ShareLinkRefused } = await import('./shareLink');
  const fragment = parseShareFragment(hash);
  if (!fragment) {
    dialogs.alert(SHARE_OPEN_FAILED);
    return 'failed';
  }
  let text: string | null;
  try {
    text = await decodeShareFragment(fragment, () => dialogs.askPassphrase(SHARE_OPEN_PASSPHRASE));
  } catch (e) {
    dialogs.alert(e instanceof ShareLinkRefused ? e.message : SHARE_OPEN_FAILED);
    return 'failed';
  }
  if (text === null || !(await dialogs.confirm(openSharedQuestion(displayTitle(text))))) return 'declined';
  newAutoNamedNote(store, text);
  return 'opened';
}

let shareLinkOpened = false;

/** Offers the note of a "#s=" address once per page, then clears the address. */
export async function openShareLinkOnce(store: NotesStore, dialogs: PageDialogs = browserDialogs): Promise<void> {
  if (shareLinkOpened) return;
  shareLinkOpened = true;
  // The share-link code loads only for an address that carries one.
  if (!location.hash.startsWith('#s=')) return;
  if ((await openShareLink(store, location.hash, dialogs)) !== 'failed')
    history.replaceState(history.state, '', location.pathname);
}

/** A link pasted into the address bar of an open page changes only the fragment: offer it too. */
export function watchShareLinks(store: NotesStore, dialogs: PageDialogs = browserDialogs): () => void {
  const onHash = () => {
    if (!location.hash.startsWith('#s=')) return;
    void openShareLink(store, location.hash, dialogs).then((r) => {
      if (r !== 'failed') history.replaceState(history.state, '', location.pathname + location.search);
    });
  };
  window.addEventListener('hashchange', onHash);
  return () => window.removeEventListener('hashchange', onHash);
}
