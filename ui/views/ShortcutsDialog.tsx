import { PaletteFrame } from './Modal';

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
  return (
    <PaletteFrame open={open} label="Keyboard shortcuts" className="kavro-modal" onClose={onClose}>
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
    </PaletteFrame>
  );
}
