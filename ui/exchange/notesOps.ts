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
  prompt(question: string): string | null;
  alert(message: string): void;
}

const browserDialogs: PageDialogs = {
  prompt: (q) => window.prompt(q),
  alert: (m) => window.alert(m),
};

/** Asks for an optional passphrase, copies the link of the note's text and says so. */
export async function createShareLink(text: string, dialogs: PageDialogs = browserDialogs): Promise<void> {
  const passphrase = dialogs.prompt(SHARE_PASSPHRASE_QUESTION);
  if (passphrase === null) return;
  const { encodeShareFragment, shareLink } = await import('./shareLink');
  const link = shareLink(location.href, await encodeShareFragment(text, passphrase));
  await navigator.clipboard.writeText(link);
  dialogs.alert(SHARE_COPIED);
}

let shareLinkOpened = false;

/** Imports the note of a "#s=" address once per page, then clears the address. */
export async function openShareLinkOnce(store: NotesStore, dialogs: PageDialogs = browserDialogs): Promise<void> {
  if (shareLinkOpened) return;
  shareLinkOpened = true;
  // The share-link code loads only for an address that carries one.
  if (!location.hash.startsWith('#s=')) return;
  const { decodeShareFragment, parseShareFragment } = await import('./shareLink');
  const fragment = parseShareFragment(location.hash);
  if (!fragment) return;
  let text: string | null;
  try {
    text = await decodeShareFragment(fragment, () => dialogs.prompt(SHARE_OPEN_PASSPHRASE));
  } catch {
    dialogs.alert(SHARE_OPEN_FAILED);
    return;
  }
  if (typeof text === 'string') newAutoNamedNote(store, text);
  history.replaceState(history.state, '', location.pathname);
}
