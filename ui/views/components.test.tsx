import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { CommandPalette } from './CommandPalette';
import type { PaletteItem } from './palette';
import { TabBar, type TabBarProps } from './TabBar';
import { LibraryPanel, type LibraryPanelProps } from './LibraryPanel';
import type { LibraryNote } from './library';

afterEach(cleanup);

const item = (id: string, label: string, run = () => {}): PaletteItem => ({ id, label, group: 'file', run });
const frame = () => act(async () => new Promise((r) => requestAnimationFrame(() => r(undefined))));

describe('CommandPalette keys', () => {
  it('moves the highlight within the ends, runs the row after closing and reporting it', async () => {
    const calls: string[] = [];
    const commands = ['a', 'b', 'c'].map((id) => item(id, `Item ${id}`, () => calls.push(`run ${id}`)));
    const onClose = vi.fn(() => calls.push('close'));
    const onRun = vi.fn((id: string) => calls.push(`report ${id}`));
    render(<CommandPalette open commands={commands} recent={[]} onRun={onRun} onClose={onClose} />);
    await frame();
    const input = screen.getByRole('combobox');
    const active = () => document.querySelector('.kavro-palette-row.is-active')?.textContent;
    fireEvent.keyDown(input, { key: 'ArrowUp' });
    expect(active()).toBe('Item a');
    for (let i = 0; i < 5; i++) fireEvent.keyDown(input, { key: 'ArrowDown' });
    expect(active()).toBe('Item c');
    fireEvent.keyDown(input, { key: 'ArrowUp' });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(calls).toEqual(['close', 'report b', 'run b']);
  });

  it('pulls the highlight back when the list shrinks and says when nothing matches', async () => {
    const commands = [item('a', 'Alpha'), item('b', 'Beta'), item('c', 'Bravo')];
    render(
      <CommandPalette
        open
        commands={commands}
        recent={[]}
        onRun={() => {}}
        onClose={() => {}}
        placeholder="Type a command…"
      />,
    );
    const input = screen.getByRole('combobox');
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.change(input, { target: { value: 'b' } });
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.change(input, { target: { value: 'bet' } });
    expect(document.querySelector('.kavro-palette-row.is-active')?.textContent).toBe('Beta');
    fireEvent.change(input, { target: { value: 'zzz' } });
    expect(screen.getByText('No matching commands')).toBeTruthy();
  });

  it('opens with the initial query and closes on Escape', async () => {
    const onClose = vi.fn();
    render(
      <CommandPalette
        open
        commands={[item('a', 'Alpha')]}
        recent={[]}
        onRun={() => {}}
        onClose={onClose}
        initialQuery="@ideas"
      />,
    );
    expect((screen.getByRole('combobox') as HTMLInputElement).value).toBe('@ideas');
    fireEvent.keyDown(screen.getByRole('combobox'), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('TabBar rename signal', () => {
  const props = (over: Partial<TabBarProps> = {}): TabBarProps => ({
    files: [
      { id: 'a', name: 'Alpha' },
      { id: 'b', name: 'Beta' },
    ],
    activeId: 'b',
    onActivate: () => {},
    onClose: () => {},
    onRename: () => {},
    onNew: () => {},
    onReorder: () => {},
    onTogglePin: () => {},
    renameSignal: 3,
    newFileLabel: 'New file',
    closeLabel: 'Close tab',
    ...over,
  });

  it('starts nothing for the value present at mount, renames the active tab on a change, Escape keeps the name', () => {
    const onRename = vi.fn();
    const { rerender } = render(<TabBar {...props({ onRename })} />);
    expect(screen.queryByLabelText('Rename note')).toBeNull();
    rerender(<TabBar {...props({ onRename, renameSignal: 4 })} />);
    const input = screen.getByLabelText('Rename note') as HTMLInputElement;
    expect(input.value).toBe('Beta');
    fireEvent.change(input, { target: { value: 'Gamma' } });
    fireEvent.keyDown(input, { key: 'Escape' });
    fireEvent.blur(input);
    expect(onRename).not.toHaveBeenCalled();
    rerender(<TabBar {...props({ onRename, renameSignal: 5 })} />);
    fireEvent.change(screen.getByLabelText('Rename note'), { target: { value: 'Gamma' } });
    fireEvent.blur(screen.getByLabelText('Rename note'));
    expect(onRename).toHaveBeenCalledWith('b', 'Gamma');
  });
});

describe('LibraryPanel with many notes', () => {
  // 2,000 notes at the root, newest first, and 10 folders of 100.
  const files: LibraryNote[] = [];
  for (let i = 0; i < 2000; i++)
    files.push({ id: `r${i}`, name: `Root ${i}`, content: 'plain', updatedAt: 10_000 - i });
  for (let f = 0; f < 10; f++)
    for (let i = 0; i < 100; i++)
      files.push({
        id: `f${f}-${i}`,
        name: `Folder note ${i}`,
        content: f === 7 && i === 42 ? 'a needle here' : 'plain',
        folder: `F${f}`,
        updatedAt: i,
      });
  const props = (over: Partial<LibraryPanelProps> = {}): LibraryPanelProps => ({
    variant: 'home',
    files,
    folders: [],
    trashed: [],
    activeId: null,
    onOpen: () => {},
    onNew: () => {},
    onDelete: () => {},
    onRestore: () => {},
    onDeleteForever: () => {},
    onEmptyTrash: () => {},
    onMove: () => {},
    onTogglePin: () => {},
    onCreateFolder: () => {},
    onRenameFolder: () => {},
    onDeleteFolder: () => {},
    ...over,
  });
  const shownIds = () => [...document.querySelectorAll<HTMLElement>('[data-note-id]')].map((e) => e.dataset.noteId);

  it('draws only the rows near the view, follows scrolling and opens with folders collapsed', () => {
    render(<LibraryPanel {...props()} />);
    const rows = document.querySelectorAll('.kavro-lib-row').length;
    expect(rows).toBeGreaterThan(20);
    expect(rows).toBeLessThan(120);
    expect(shownIds()[0]).toBe('r0');
    const body = document.querySelector<HTMLElement>('.kavro-lib-body')!;
    Object.defineProperty(body, 'scrollTop', { value: 1000 * 30, configurable: true });
    fireEvent.scroll(body);
    const ids = shownIds();
    expect(ids).toContain('r1000');
    expect(ids).not.toContain('r0');
    // The spacers keep the list its full height: 2,000 rows of 30 px and 10 folder heads of 36.
    const total =
      [...body.querySelectorAll<HTMLElement>('.kavro-lib-spacer')].reduce((h, e) => h + parseFloat(e.style.height), 0) +
      document.querySelectorAll('.kavro-lib-row').length * 30;
    expect(total).toBeGreaterThanOrEqual(2000 * 30);
    Object.defineProperty(body, 'scrollTop', { value: 2000 * 30, configurable: true });
    fireEvent.scroll(body);
    expect(
      [...document.querySelectorAll('.kavro-lib-folder [aria-expanded]')].map((e) => e.getAttribute('aria-expanded')),
    ).toEqual(Array(10).fill('false'));
  });

  it('filters in the background and shows the matching note of a collapsed folder', async () => {
    render(<LibraryPanel {...props()} />);
    fireEvent.change(screen.getByLabelText('Search notes…'), { target: { value: 'NEEDLE' } });
    expect((screen.getByLabelText('Search notes…') as HTMLInputElement).value).toBe('NEEDLE');
    // The filter yields between slices of work: on a busy machine its result takes a while.
    await waitFor(() => expect(shownIds()).toEqual(['f7-42']), { timeout: 15_000 });
    expect([...document.querySelectorAll<HTMLElement>('.kavro-lib-folder')].map((e) => e.dataset.folder)).toEqual([
      'F7',
    ]);
    fireEvent.change(screen.getByLabelText('Search notes…'), { target: { value: '' } });
    expect(shownIds()[0]).toBe('r0');
  });

  it('says how far the folder has been read while it is still coming in', () => {
    const { rerender } = render(<LibraryPanel {...props({ reading: { seen: 12000, total: 20000 } })} />);
    expect(screen.getByRole('status').textContent).toBe('Reading 12,000 of 20,000 notes…');
    rerender(<LibraryPanel {...props({ reading: null })} />);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('walks the rows with the arrow keys', async () => {
    render(<LibraryPanel {...props()} />);
    const name = (id: string) => document.querySelector<HTMLElement>(`[data-note-id="${id}"] .kavro-lib-name`)!;
    name('r0').focus();
    fireEvent.keyDown(name('r0'), { key: 'ArrowDown' });
    await waitFor(() => expect(document.activeElement).toBe(name('r1')));
    fireEvent.keyDown(name('r1'), { key: 'ArrowUp' });
    await waitFor(() => expect(document.activeElement).toBe(name('r0')));
  });
});
