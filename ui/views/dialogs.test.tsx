import { useLayoutEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { SearchHit, SnapshotRecord } from '../storage/types';
import { AskDialog } from './AskDialog';
import { HistoryDialog } from './HistoryDialog';
import { SetupDialog } from './SetupDialog';

afterEach(() => {
  cleanup();
  delete window.__KAVRO_HOST__;
});

const hit = (title: string, over: Partial<SearchHit> = {}): SearchHit => ({
  path: `${title}.md`,
  line: 1,
  title,
  heading: null,
  snippet: `about ${title}`,
  score: 1,
  ...over,
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('AskDialog', () => {
  const ask = (search: (q: string, n: number) => Promise<{ results: SearchHit[] }>) => {
    const onOpenHit = vi.fn();
    const onClose = vi.fn();
    render(<AskDialog open onClose={onClose} onOpenHit={onOpenHit} search={search} />);
    const input = screen.getByPlaceholderText('Ask your notes a question…');
    const enter = (q: string) => {
      fireEvent.change(input, { target: { value: q } });
      fireEvent.keyDown(input, { key: 'Enter' });
    };
    return { enter, onOpenHit, onClose };
  };

  it('needs two characters, counts passages and opens a hit', async () => {
    const search = vi.fn(async () => ({ results: [hit('Plan', { heading: 'Goals' })] }));
    const { enter, onOpenHit, onClose } = ask(search);
    enter(' a ');
    expect(search).not.toHaveBeenCalled();
    await act(async () => enter('ab'));
    expect(search).toHaveBeenCalledWith('ab', 8);
    expect(screen.getByText('1 passage')).toBeTruthy();
    expect(screen.getByText('› Goals', { exact: false })).toBeTruthy();
    fireEvent.click(screen.getByText('Plan'));
    expect(onOpenHit).toHaveBeenCalledWith('Plan.md', 1);
    expect(onClose).toHaveBeenCalled();
  });

  it('shows only the newest search when an older answer arrives last', async () => {
    const first = deferred<{ results: SearchHit[] }>();
    const second = deferred<{ results: SearchHit[] }>();
    const search = vi.fn().mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const { enter } = ask(search);
    enter('old query');
    enter('new query');
    expect(screen.getByText('Searching your notes…')).toBeTruthy();
    await act(async () => second.resolve({ results: [hit('New'), hit('Newer')] }));
    await act(async () => first.resolve({ results: [hit('Old')] }));
    expect(screen.queryByText('Old')).toBeNull();
    expect(screen.getByText('2 passages')).toBeTruthy();
  });

  it('reports no matches, failures and the missing host in the message line', async () => {
    const search = vi
      .fn()
      .mockResolvedValueOnce({ results: [] })
      .mockRejectedValueOnce('Search failed: index locked')
      .mockRejectedValueOnce(new Error(''));
    const { enter } = ask(search);
    await act(async () => enter('zebra'));
    expect(screen.getByText('No notes matched "zebra".')).toBeTruthy();
    await act(async () => enter('zebra'));
    expect(screen.getByText('Search failed: index locked')).toBeTruthy();
    await act(async () => enter('zebra'));
    expect(screen.getByText('Search failed.')).toBeTruthy();
  });
});

describe('HistoryDialog', () => {
  it('shows the hint without snapshots and restores a chosen one', async () => {
    const onRestore = vi.fn();
    const onClose = vi.fn();
    const snaps: SnapshotRecord[] = [
      { id: 2, fileId: 'n', content: 'x'.repeat(1234), name: '', createdAt: Date.now() - 90_000 },
    ];
    const list = vi.fn().mockResolvedValueOnce([]).mockResolvedValueOnce(snaps);
    const { rerender } = render(
      <HistoryDialog open fileId="m" onClose={onClose} onRestore={onRestore} listSnapshots={list} />,
    );
    expect(
      await screen.findByText('No snapshots yet. Kavro saves a version automatically as you keep writing.'),
    ).toBeTruthy();
    rerender(<HistoryDialog open fileId="n" onClose={onClose} onRestore={onRestore} listSnapshots={list} />);
    const item = await screen.findByText('Untitled');
    expect(screen.getByText('2m ago · 1,234 chars')).toBeTruthy();
    fireEvent.click(item);
    expect(onRestore).toHaveBeenCalledWith('x'.repeat(1234));
    expect(onClose).toHaveBeenCalled();
  });
});

describe('SetupDialog inside the host', () => {
  function host(handlers: Record<string, (args?: Record<string, unknown>) => unknown>) {
    const invoke = vi.fn(async (command: string, args?: Record<string, unknown>) => handlers[command](args));
    window.__KAVRO_HOST__ = { invoke, event: { listen: async () => () => {} } };
    return invoke;
  }
  const props = { open: true, welcome: false, theme: 'system' as const, onSetTheme: () => {}, onClose: () => {} };

  it('shows the workspace, changes it, and reports failures in the note line', async () => {
    let picks = 0;
    host({
      get_workspace: () => ({ notesDir: '/home/ana/Notes', isRepo: true, remote: null }),
      pick_workspace: () => {
        picks++;
        if (picks === 1) return { notesDir: '/a/b/c/d', isRepo: false, remote: null };
        if (picks === 2) return null;
        throw 'Couldn’t save settings: disk full';
      },
    });
    render(<SetupDialog {...props} />);
    expect(await screen.findByText('…/ana/Notes')).toBeTruthy();
    expect(screen.getByText('Git repo · not linked to GitHub')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByText('Change')));
    expect(screen.getByRole('status').textContent).toBe('Now syncing …/c/d.');
    expect(screen.getByText('Not a Git repo')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByText('Change')));
    expect(screen.queryByText('Now syncing …/c/d.')).toBeNull();
    expect(screen.getByText('…/c/d')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByText('Change')));
    expect(screen.getByRole('alert').textContent).toBe('Couldn’t save settings: disk full');
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('shows nothing of the last opening’s workspace when it opens again', async () => {
    let repo = false;
    host({ get_workspace: () => ({ notesDir: '/n', isRepo: repo, remote: null }) });
    // What each commit put on screen, read before any effect can correct it.
    const painted: (string | null)[] = [];
    function Probe() {
      useLayoutEffect(() => {
        painted.push(document.querySelector('.kavro-path-git')?.textContent ?? null);
      });
      return null;
    }
    const dialog = (open: boolean) => (
      <>
        <SetupDialog {...props} open={open} />
        <Probe />
      </>
    );
    const { rerender } = render(dialog(true));
    expect(await screen.findByText('Not a Git repo')).toBeTruthy();
    rerender(dialog(false));
    repo = true;
    painted.length = 0;
    rerender(dialog(true));
    expect(await screen.findByText('Git repo · not linked to GitHub')).toBeTruthy();
    expect(painted).not.toContain('Not a Git repo');
  });

  it('connects a trimmed repository address and the AI clients', async () => {
    const invoke = host({
      get_workspace: () => ({ notesDir: '/n', isRepo: false, remote: null }),
      connect_github: (a) => ({ notesDir: '/n', isRepo: true, remote: a!.url }),
      connect_mcp: (a) => {
        if (a!.client === 'cursor') throw 'Couldn’t write the Cursor configuration';
        if (a!.client === 'vscode') return 'code --add-mcp \'{"name":"kavro"}\'';
        return '/home/x/.config/Claude/claude_desktop_config.json';
      },
    });
    render(<SetupDialog {...props} />);
    const field = await screen.findByLabelText('Repository address');
    const connect = screen.getByText('Connect') as HTMLButtonElement;
    expect(connect.disabled).toBe(true);
    fireEvent.change(field, { target: { value: '  https://github.com/you/notes.git ' } });
    await act(async () => fireEvent.keyDown(field, { key: 'Enter' }));
    expect(invoke).toHaveBeenCalledWith('connect_github', { url: 'https://github.com/you/notes.git' });
    expect(screen.getByText('Connected to GitHub.')).toBeTruthy();
    expect(screen.getByText('Git · https://github.com/you/notes.git')).toBeTruthy();
    expect(screen.queryByLabelText('Repository address')).toBeNull();
    await act(async () => fireEvent.click(screen.getByText('Connect Claude Desktop')));
    expect(screen.getByText('Connected to Claude Desktop. Restart it, then ask it about your notes.')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByText('Connect Cursor')));
    expect(screen.getByRole('alert').textContent).toBe('Couldn’t write the Cursor configuration');
    // A client set up by its own command says which command ran: it has no file to name.
    await act(async () => fireEvent.click(screen.getByText('Connect VS Code')));
    expect(
      screen.getByText(
        'Connected to VS Code with its own command: code --add-mcp \'{"name":"kavro"}\'. Restart it, then ask it about your notes.',
      ),
    ).toBeTruthy();
    for (const name of ['Windsurf', 'Gemini CLI', 'LM Studio', 'Claude Code'])
      expect(screen.getByText(`Connect ${name}`)).toBeTruthy();
  });
});
