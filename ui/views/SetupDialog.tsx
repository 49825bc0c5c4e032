import { useEffect, useRef, useState } from 'react';
import { Check, CircleAlert, Monitor, Moon, Sparkles, Sun } from 'lucide-react';
import { hostApi, isInHost } from '../storage/bridge';
import type { Theme, Workspace } from '../storage/types';
import { Modal } from './Modal';
import { shortPath } from './text';

export interface SetupDialogProps {
  open: boolean;
  welcome: boolean;
  theme: Theme;
  onSetTheme: (theme: Theme) => void;
  /** Spell checking in the editor; the switch is left out without a setter. */
  spellcheck?: boolean;
  onSetSpellcheck?: (on: boolean) => void;
  onClose: () => void;
}

const THEMES = [
  { value: 'light', label: 'Light', Icon: Sun },
  { value: 'dark', label: 'Dark', Icon: Moon },
  { value: 'system', label: 'System', Icon: Monitor },
] as const;

const CLIENTS = {
  claude: 'Claude Desktop',
  cursor: 'Cursor',
  windsurf: 'Windsurf',
  gemini: 'Gemini CLI',
  lmstudio: 'LM Studio',
  vscode: 'VS Code',
  'claude-code': 'Claude Code',
} as const;
type Client = keyof typeof CLIENTS;
/** Clients set up by their own command rather than by their configuration file. */
const BY_COMMAND: readonly Client[] = ['vscode', 'claude-code'];
const NOT_BUSY = Object.fromEntries(Object.keys(CLIENTS).map((c) => [c, false])) as Record<Client, boolean>;
/** The browser build's promise names exactly the clients the desktop app's buttons connect. */
export const browserConnectHint = `In the desktop app, one click connects ${new Intl.ListFormat('en', { type: 'disjunction' }).format(Object.values(CLIENTS))} to your notes.`;
type Busy = 'change' | 'connect' | Client | null;

const errorText = (e: unknown) => (typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));

function gitLine(ws: Workspace): string {
  if (ws.isRepo && ws.remote) return `Git · ${ws.remote}`;
  if (ws.isRepo) return 'Git repo · not linked to GitHub';
  return 'Not a Git repo';
}

/** The welcome dialog on first start, and the Settings dialog after. */
export function SetupDialog({
  open,
  welcome,
  theme,
  onSetTheme,
  spellcheck,
  onSetSpellcheck,
  onClose,
}: SetupDialogProps) {
  const inHost = isInHost();
  const [workspace, setWorkspace] = useState<Workspace | null>(null);
  const [loading, setLoading] = useState(false);
  const [url, setUrl] = useState('');
  const [busy, setBusy] = useState<Busy>(null);
  const [busyClients, setBusyClients] = useState<Record<Client, boolean>>(NOT_BUSY);
  // The outcome of the last action: done, or what went wrong.
  const [note, setNote] = useState<{ text: string; failed: boolean } | null>(null);
  const openCount = useRef(0);
  // A reopened dialog never shows the last opening's workspace, not even for a frame: the
  // folder or its git state may have changed since.
  const [shownOpen, setShownOpen] = useState(false);
  if (open !== shownOpen) {
    setShownOpen(open);
    if (open && inHost) {
      setLoading(true);
      setWorkspace(null);
    }
  }

  useEffect(() => {
    if (!open || !inHost) return;
    const ticket = ++openCount.current;
    hostApi
      .getWorkspace()
      .then((ws) => ticket === openCount.current && setWorkspace(ws))
      .catch(() => ticket === openCount.current && setWorkspace(null))
      .finally(() => ticket === openCount.current && setLoading(false));
  }, [open, inHost]);

  const change = async () => {
    setNote(null);
    setBusy('change');
    try {
      const ws = await hostApi.pickWorkspace();
      if (ws) {
        setWorkspace(ws);
        setUrl('');
        setNote({ text: `Now syncing ${shortPath(ws.notesDir)}.`, failed: false });
      }
    } catch (e) {
      setNote({ text: errorText(e), failed: true });
    } finally {
      setBusy(null);
    }
  };

  const connect = async () => {
    const address = url.trim();
    if (!address || busy === 'connect') return;
    setNote(null);
    setBusy('connect');
    try {
      setWorkspace(await hostApi.connectGithub(address));
      setNote({ text: 'Connected to GitHub.', failed: false });
    } catch (e) {
      setNote({ text: errorText(e), failed: true });
    } finally {
      setBusy(null);
    }
  };

  const connectClient = async (client: Client) => {
    setNote(null);
    setBusyClients((b) => ({ ...b, [client]: true }));
    try {
      const done = await hostApi.connectMcp(client);
      const how = BY_COMMAND.includes(client) ? ` with its own command: ${done}` : '';
      setNote({
        text: `Connected to ${CLIENTS[client]}${how}. Restart it, then ask it about your notes.`,
        failed: false,
      });
    } catch (e) {
      setNote({ text: errorText(e), failed: true });
    } finally {
      setBusyClients((b) => ({ ...b, [client]: false }));
    }
  };

  return (
    <Modal
      open={open}
      label="Kavro setup"
      onClose={onClose}
      className="is-setup"
      actions={
        <button type="button" className="kavro-btn is-primary" data-autofocus onClick={onClose}>
          {welcome ? 'Start writing' : 'Done'}
        </button>
      }
    >
      <div className="kavro-setup-head">
        <span className="kavro-mark" aria-hidden="true">
          K
        </span>
        <h2>{welcome ? 'Welcome to Kavro' : 'Settings'}</h2>
        <p>
          {welcome
            ? "A calm place to write — and the memory your AI agents share. Two quick choices and you're writing."
            : 'Your workspace, appearance, and AI connections.'}
        </p>
      </div>

      <section className="kavro-section">
        <h3>Appearance</h3>
        <div className="kavro-choices" role="radiogroup" aria-label="Theme">
          {THEMES.map(({ value, label, Icon }) => (
            <button
              key={value}
              type="button"
              role="radio"
              aria-checked={theme === value}
              className="kavro-choice"
              onClick={() => onSetTheme(value)}
            >
              <Icon size={18} aria-hidden="true" />
              {label}
            </button>
          ))}
        </div>
        {onSetSpellcheck && (
          <label className="kavro-check">
            <input type="checkbox" checked={!!spellcheck} onChange={(e) => onSetSpellcheck(e.currentTarget.checked)} />
            Check spelling as I write
          </label>
        )}
      </section>

      <section className="kavro-section">
        <h3>Notes folder</h3>
        {inHost ? (
          <>
            <div className="kavro-row">
              <div className="kavro-path">
                <div className="kavro-path-main" title={workspace?.notesDir}>
                  {loading ? 'Loading…' : workspace ? shortPath(workspace.notesDir) : ''}
                </div>
                {workspace && !loading && <div className="kavro-path-git">{gitLine(workspace)}</div>}
              </div>
              <button type="button" className="kavro-btn" onClick={change} disabled={busy === 'change'}>
                {busy === 'change' ? '…' : 'Change'}
              </button>
            </div>
            {workspace && !workspace.remote && (
              <div className="kavro-row">
                <input
                  className="kavro-input"
                  aria-label="Repository address"
                  placeholder="https://github.com/you/notes.git"
                  value={url}
                  onChange={(e) => setUrl(e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') {
                      e.preventDefault();
                      void connect();
                    }
                  }}
                />
                <button
                  type="button"
                  className="kavro-btn"
                  onClick={connect}
                  disabled={!url.trim() || busy === 'connect'}
                >
                  Connect
                </button>
              </div>
            )}
          </>
        ) : (
          <p className="kavro-hint">
            Choosing a local folder and syncing to GitHub is available in the Kavro desktop app.
          </p>
        )}
      </section>

      <section className="kavro-section">
        <h3>
          <Sparkles size={13} aria-hidden="true" /> Feed your notes to AI
        </h3>
        {inHost ? (
          <>
            <div className="kavro-row kavro-clients">
              {(Object.keys(CLIENTS) as Client[]).map((client) => (
                <button
                  key={client}
                  type="button"
                  className="kavro-btn"
                  disabled={busyClients[client]}
                  onClick={() => connectClient(client)}
                >
                  Connect {CLIENTS[client]}
                </button>
              ))}
            </div>
            <p className="kavro-hint">One click wires the app to search your notes — no config editing.</p>
          </>
        ) : (
          <p className="kavro-hint">{browserConnectHint}</p>
        )}
      </section>

      {note &&
        (note.failed ? (
          <div className="kavro-note-line is-error" role="alert">
            <CircleAlert size={14} aria-hidden="true" />
            <span>{note.text}</span>
          </div>
        ) : (
          <div className="kavro-note-line" role="status">
            <Check size={14} aria-hidden="true" />
            <span>{note.text}</span>
          </div>
        ))}
    </Modal>
  );
}
