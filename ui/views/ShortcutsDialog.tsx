import { useDialogFocus } from './Modal';

export const SHORTCUTS: ReadonlyArray<readonly [string, string]> = [
  ['⌘/Ctrl + K', 'Command palette (search, jump, everything)'],
  ['⌘/Ctrl + S', 'Download current note'],
  ['⌘/Ctrl + E', 'Toggle reading view'],
  ['⌘/Ctrl + F', 'Find & replace'],
  ['⌘/Ctrl + B / I', 'Bold / italic'],
  ['/', 'Slash menu — insert blocks & snippets'],
  ['[[', 'Link to a note (wiki-link)'],
  ['@', 'Tag a note (e.g. @ideas)'],
  ['⌘/Ctrl-click', 'Follow a wiki-link or tag'],
  ['⌘K then #', 'Jump to a heading (outline)'],
  ['Tab', 'Indent'],
  ['?', 'This help'],
];

/** The keyboard help. */
export function ShortcutsDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const ref = useDialogFocus(open, onClose);
  if (!open) return null;
  return (
    <div className="kavro-palette-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={ref} className="kavro-modal" role="dialog" aria-modal="true" aria-label="Keyboard shortcuts" tabIndex={-1}>
        <h2 className="kavro-modal-title">Keyboard shortcuts</h2>
        <div className="kavro-modal-body">
          <dl className="kavro-shortcuts">
            {SHORTCUTS.map(([keys, what]) => (
              <div key={keys} style={{ display: 'contents' }}>
                <dt>
                  <kbd>{keys}</kbd>
                </dt>
                <dd>{what}</dd>
              </div>
            ))}
          </dl>
        </div>
      </div>
    </div>
  );
}
