import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { CrashScreen } from './CrashScreen';
import { inSafeView } from '../storage/pageLifecycle';
import { note, readyStore, seed, freshDb } from '../storage/test-helpers';

function Broken(): never {
  throw new Error('Cannot read properties of undefined (reading "trim")');
}

describe('the root error boundary', () => {
  it('shows what failed and the ways to the notes instead of a blank page', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <CrashScreen>
        <Broken />
      </CrashScreen>,
    );
    expect(screen.getByRole('alert').textContent).toContain('Something went wrong while showing your notes.');
    expect(screen.getByText(/reading "trim"/)).toBeTruthy();
    const assign = vi.fn();
    vi.stubGlobal('location', { ...location, href: 'http://x/app/#s=u.abc', assign });
    fireEvent.click(screen.getByRole('button', { name: 'Reload in safe view' }));
    expect(assign).toHaveBeenCalledWith('http://x/app/?safe=1');
    vi.unstubAllGlobals();
    expect(screen.getByRole('button', { name: 'Export all notes' })).toBeTruthy();
  });

  it('the safe view opens no note', async () => {
    expect(inSafeView('?safe=1')).toBe(true);
    const db = freshDb();
    await seed(db, [note({ id: 'a' })], { activeId: 'a', openIds: ['a'] });
    const store = await readyStore({ db, safe: true });
    expect(store.getSnapshot().activeFile).toBeNull();
    expect(store.getSnapshot().files.map((f) => f.id)).toEqual(['a']);
  });
});
