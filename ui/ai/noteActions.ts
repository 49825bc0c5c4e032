/** The palette's note-level AI commands: title, continue at the caret, answer into a new note. */
import type { EditorView } from '@codemirror/view';
import type { NotesStore } from '../storage/store';
import type { CompletionRequest } from './providers';
import { streamCompletion as defaultStream } from './stream';
import { CONTINUE_SYSTEM, TITLE_SYSTEM, cleanTitle } from './prompts';
import { CUT_MESSAGE, fixableInSettings, isAnswerCut } from './failures';
import { hasKey } from './keyStore';
import { dropAnchor } from './caretAnchor';

export interface NoteAiDeps {
  store: NotesStore;
  /** The editor view of the active note, when one is mounted. */
  getView: () => EditorView | null;
  /** Opens the AI settings instead of sending a request without a key. */
  onMissingKey: () => void;
  alert?: (message: string) => void;
  stream?: (request: CompletionRequest) => Promise<void>;
}

function messageOf(e: unknown, fallback: string): string {
  return e instanceof Error && e.message ? e.message : fallback;
}

export function createNoteAi({
  store,
  getView,
  onMissingKey,
  alert = (m) => window.alert(m),
  stream = defaultStream,
}: NoteAiDeps) {
  const config = () => store.getSnapshot().settings.ai;

  // A problem the AI settings can mend is already shown as a notice with the settings a click away.
  const report = (e: unknown) => {
    if (!fixableInSettings(e)) alert(messageOf(e, 'AI request failed.'));
  };

  const requireKey = (): boolean => {
    if (hasKey(config())) return true;
    onMissingKey();
    return false;
  };

  const aiTitle = async (): Promise<void> => {
    const note = store.getSnapshot().activeFile;
    if (!note || !requireKey()) return;
    let answer = '';
    try {
      await stream({ config: config(), system: TITLE_SYSTEM, prompt: note.content, onToken: (t) => (answer += t) });
    } catch (e) {
      // A title cut at the limit is still a title.
      if (!isAnswerCut(e)) {
        report(e);
        return;
      }
    }
    const title = cleanTitle(answer);
    if (title) store.renameFile(note.id, title);
  };

  const aiContinue = async (): Promise<void> => {
    const note = store.getSnapshot().activeFile;
    const view = getView();
    if (!note || !view || !requireKey()) return;
    const head = view.state.selection.main.head;
    const prompt = view.state.doc.sliceString(0, head);
    // The answer goes where the user asked, however the text around it changes meanwhile.
    const anchor = dropAnchor(view, head);
    try {
      await stream({
        config: config(),
        system: CONTINUE_SYSTEM,
        prompt,
        onToken: (token) => {
          // Another note took the editor: its text must not receive this answer.
          const at = getView() === view ? anchor.at() : null;
          if (at === null) return;
          const sel = view.state.selection.main;
          // The caret rides along while it waits at the answer's end, and stays where the user moved it.
          const follow = sel.empty && sel.head === at;
          view.dispatch({
            changes: { from: at, insert: token },
            ...(follow ? { selection: { anchor: at + token.length } } : {}),
          });
        },
      });
    } catch (e) {
      report(e);
    } finally {
      if (getView() === view) anchor.release();
    }
  };

  const aiToNewNote = async (system: string, title: string): Promise<void> => {
    const source = store.getSnapshot().activeFile;
    if (!source || !requireKey()) return;
    const head = `# ${title}\n\n`;
    const target = store.newFile({ name: title, autoNamed: true, content: `${head}_Generating…_` });
    let answer = '';
    try {
      await stream({ config: config(), system, prompt: source.content, onToken: (t) => (answer += t) });
      store.updateContent(target.id, head + answer.trim());
    } catch (e) {
      if (isAnswerCut(e)) store.updateContent(target.id, `${head}${answer.trim()}\n\n> ⚠️ ${CUT_MESSAGE}`);
      else store.updateContent(target.id, `${head}⚠️ ${messageOf(e, 'AI request failed.')}`);
    }
  };

  return { requireKey, aiTitle, aiContinue, aiToNewNote };
}

export type NoteAi = ReturnType<typeof createNoteAi>;
