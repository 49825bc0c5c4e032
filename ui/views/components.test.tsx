import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { CommandPalette } from './CommandPalette';
import type { PaletteItem } from './palette';
import { TabBar, type TabBarProps } from './TabBar';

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
    render(<CommandPalette open commands={commands} recent={[]} onRun={() => {}} onClose={() => {}} placeholder="Type a command…" />);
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
    render(<CommandPalette open commands={[item('a', 'Alpha')]} recent={[]} onRun={() => {}} onClose={onClose} initialQuery="@ideas" />);
    expect((screen.getByRole('combobox') as HTMLInputElement).value).toBe('@ideas');
    fireEvent.keyDown(screen.getByRole('combobox'), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('TabBar rename signal', () => {
  const props = (over: Partial<TabBarProps> = {}): TabBarProps => ({
    files: [{ id: 'a', name: 'Alpha' }, { id: 'b', name: 'Beta' }],
    activeId: 'b',
    onActivate: () => {}, onClose: () => {}, onRename: () => {}, onNew: () => {}, onReorder: () => {}, onTogglePin: () => {},
    renameSignal: 3, newFileLabel: 'New file', closeLabel: 'Close tab',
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
