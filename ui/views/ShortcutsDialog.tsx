import { isInHost } from '../storage/bridge';
import { PaletteFrame } from './Modal';
import { helpRows } from './actions';

/** The keyboard help, written from the action registry for this platform and context. */
export function ShortcutsDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <PaletteFrame open={open} label="Keyboard shortcuts" className="kavro-modal" onClose={onClose}>
      <h2 className="kavro-modal-title">Keyboard shortcuts</h2>
      <div className="kavro-modal-body">
        <dl className="kavro-shortcuts">
          {helpRows(isInHost()).map(([keys, what]) => (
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
