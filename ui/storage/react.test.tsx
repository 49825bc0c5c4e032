import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useDesktopSync } from './desktopSync';
import type { NotesStore } from './store';
import { createNotesStore } from './store';
import { NotesStoreContext, useNotesStore } from './react';
import { freshDb, readyStore } from './test-helpers';

function Names() {
  // A selector that builds a new array each time must not loop.
  const names = useNotesStore((s) => s.files.map((f) => f.name));
  return <p>{names.join(',')}</p>;
}

describe('useNotesStore', () => {
  it('renders the selected view and follows store changes', async () => {
    const store = await readyStore();
    render(
      <NotesStoreContext.Provider value={store}>
        <Names />
      </NotesStoreContext.Provider>,
    );
    expect(screen.getByText('Untitled')).toBeTruthy();
    act(() => store.renameFile(store.getSnapshot().activeFile!.id, 'Renamed'));
    expect(screen.getByText('Renamed')).toBeTruthy();
  });
});

describe('leaving the page', () => {
  it('flushes the pending persist pass when the page is hidden', async () => {
    const db = freshDb();
    const store = createNotesStore({ db, channel: null });
    await store.start();
    const id = store.getSnapshot().activeFile!.id;
    store.updateContent(id, 'typed just before closing');
    window.dispatchEvent(new Event('pagehide'));
    await store.whenPersisted();
    expect((await db.get<{ content: string }>('files', id))!.content).toBe('typed just before closing');
    store.dispose();
  });
});

function Status({ store }: { store: NotesStore }) {
  return <p>status {useDesktopSync(store).status}</p>;
}

describe('useDesktopSync', () => {
  afterEach(() => {
    delete window.__KAVRO_HOST__;
  });

  it('is off in a plain browser and never calls the host', async () => {
    const store = await readyStore();
    render(<Status store={store} />);
    expect(screen.getByText('status off')).toBeTruthy();
  });

  it('inside the host lists the folder, then writes the active note through the bridge', async () => {
    const files = new Map<string, string>();
    const invoke = vi.fn(async (command: string, args?: Record<string, unknown>) => {
      if (command === 'list_notes') return [];
      if (command === 'write_note') files.set(args!.path as string, args!.content as string);
      return null;
    });
    window.__KAVRO_HOST__ = { invoke, event: { listen: async () => () => {} } };
    const store = await readyStore();
    render(<Status store={store} />);
    expect(screen.getByText('status idle')).toBeTruthy();
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith('list_notes', expect.objectContaining({ known: {} })));
    act(() => store.updateContent(store.getSnapshot().activeFile!.id, 'Hello'));
    await vi.waitFor(() => expect(screen.getByText('status saving')).toBeTruthy(), { timeout: 10_000 });
    await vi.waitFor(() => expect(screen.getByText('status saved')).toBeTruthy(), { timeout: 10_000 });
    expect(Object.fromEntries(files)).toEqual({ 'Hello.md': 'Hello' });
  });
});
