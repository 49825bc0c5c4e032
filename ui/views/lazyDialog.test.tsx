import { describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { DIALOG_MISSING, lazyDialog } from './lazyDialog';

function Hello({ open }: { open: boolean; onClose: () => void }) {
  return open ? <div role="dialog" aria-label="Hello" /> : null;
}

describe('lazyDialog', () => {
  it('says so when its code cannot be fetched, and opens on the try that can', async () => {
    let reachable = false;
    const Dialog = lazyDialog(() =>
      reachable ? Promise.resolve(Hello) : Promise.reject(new TypeError('Failed to fetch dynamically imported module')),
    );
    const closed: string[] = [];
    const view = render(<Dialog open={false} onClose={() => closed.push('closed')} />);
    view.rerender(<Dialog open onClose={() => closed.push('closed')} />);
    expect((await screen.findByRole('alert')).textContent).toBe(DIALOG_MISSING);
    expect(screen.queryByRole('dialog', { name: 'Hello' })).toBeNull();
    reachable = true;
    await act(async () => fireEvent.click(screen.getByText('Try again')));
    expect(await screen.findByRole('dialog', { name: 'Hello' })).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(closed).toEqual([]);
  });
});
