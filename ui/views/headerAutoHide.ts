import { useEffect, useState } from 'react';

const editorHasFocus = () => !!document.activeElement?.closest('.cm-editor');

/**
 * Whether the header is faded out while the user writes: hidden 700 ms after a key and
 * 2500 ms after the pointer last moved, if the editor has the focus then. While `held` (an
 * overlay is open) it stays shown.
 */
export function useHeaderAutoHide(held: boolean): boolean {
  const [hidden, setHidden] = useState(false);
  useEffect(() => {
    if (held) {
      setHidden(false);
      return;
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const schedule = (ms: number) => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        // A header under a resting pointer stays: the click the pointer is about to make would miss it.
        if (editorHasFocus() && !document.querySelector('.kavro-header:hover')) setHidden(true);
      }, ms);
    };
    const onMove = () => {
      setHidden(false);
      schedule(2500);
    };
    const onKey = () => schedule(700);
    window.addEventListener('mousemove', onMove);
    window.addEventListener('keydown', onKey);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('keydown', onKey);
    };
  }, [held]);
  return hidden;
}
