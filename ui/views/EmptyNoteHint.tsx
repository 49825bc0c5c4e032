import { useEffect, useRef } from 'react';
import { keyLabel } from './actions';

/**
 * The hint under an empty note. Its "?" works where the user reads it: typed into the empty
 * note it opens the help instead of writing a question mark.
 */
export function EmptyNoteHint({ onHelp }: { onHelp: () => void }) {
  const help = useRef(onHelp);
  help.current = onHelp;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== '?' || e.ctrlKey || e.metaKey || e.altKey) return;
      if (!(e.target instanceof Element) || !e.target.closest('.cm-editor')) return;
      e.preventDefault();
      help.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
  return (
    <div className="kavro-empty-hint">
      <kbd>{keyLabel('palette', false)}</kbd> for everything · <kbd>/</kbd> for blocks ·{' '}
      <kbd>{keyLabel('shortcuts', false)}</kbd> for help
    </div>
  );
}
