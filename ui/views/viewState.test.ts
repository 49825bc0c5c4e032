import { describe, expect, it } from 'vitest';
import { initialViewState, viewReducer, type ViewChange, type ViewState } from './viewState';

const run = (...changes: ViewChange[]): ViewState => changes.reduce(viewReducer, initialViewState);
const palette = { kind: 'palette', query: '' } as const;

describe('view state', () => {
  it.each<[string, ViewChange[], ViewState['overlay']]>([
    [
      'opening another overlay takes the open one’s place',
      [
        { type: 'open', overlay: palette },
        { type: 'open', overlay: { kind: 'history' } },
      ],
      { kind: 'history' },
    ],
    [
      'a toggle closes its own overlay',
      [
        { type: 'open', overlay: { kind: 'library' } },
        { type: 'toggle', overlay: { kind: 'library' } },
      ],
      null,
    ],
    [
      'a toggle over another overlay opens its own',
      [
        { type: 'open', overlay: palette },
        { type: 'toggle', overlay: { kind: 'ask' } },
      ],
      { kind: 'ask' },
    ],
    // The palette closes before the command it ran opens a dialog: the dialog stays.
    [
      'closing a kind leaves another in its place',
      [
        { type: 'open', overlay: { kind: 'history' } },
        { type: 'close', kind: 'palette' },
      ],
      { kind: 'history' },
    ],
    [
      'closing with no kind closes whatever is open',
      [{ type: 'open', overlay: { kind: 'setup', welcome: true } }, { type: 'close' }],
      null,
    ],
  ])('%s', (_what, changes, overlay) => {
    expect(run(...changes).overlay).toEqual(overlay);
  });

  it('flips or sets a mode, counts renames and keeps recent commands newest first', () => {
    const s = run(
      { type: 'mode', mode: 'previewOn' },
      { type: 'mode', mode: 'focusModeOn', on: true },
      { type: 'mode', mode: 'focusModeOn', on: true },
      { type: 'rename' },
      { type: 'rename' },
      { type: 'ran', id: 'bold' },
      { type: 'ran', id: 'history' },
      { type: 'ran', id: 'go:n1' },
    );
    expect(s).toMatchObject({
      previewOn: true,
      focusModeOn: true,
      typewriterOn: false,
      renameSignal: 2,
      recent: ['history', 'bold'],
    });
  });
});
