import { useEffect, useState, type ComponentType, type JSX } from 'react';
import { Modal } from './Modal';

/** Shown when a dialog's code cannot be fetched (offline before it was ever stored). */
export const DIALOG_MISSING = 'This window could not load. Check your connection, then try again.';

const whenIdle: (run: () => void) => void =
  typeof window !== 'undefined' && 'requestIdleCallback' in window
    ? (run) => window.requestIdleCallback(run, { timeout: 2000 })
    : (run) => setTimeout(run, 300);

/**
 * A dialog whose code stays out of the start-up bundle: it is fetched once the page is
 * idle after start, so by the time a key opens it nothing typed into it is lost. Code that
 * cannot be fetched is asked for again: when the dialog is opened, on reconnecting, or on
 * "Try again" in the note that says so.
 */
export function lazyDialog<P extends { open: boolean; onClose: () => void }>(
  load: () => Promise<ComponentType<P>>,
): ComponentType<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const get = () =>
    (loading ??= load().then(
      (component) => (loaded = component),
      (e: unknown) => {
        loading = null;
        throw e;
      },
    ));
  whenIdle(() => void get().catch(() => {}));
  return function LazyDialog(props: P) {
    const [wanted, setWanted] = useState(props.open);
    const [tries, setTries] = useState(0);
    const [failed, setFailed] = useState(false);
    const [, setArrived] = useState(false);
    if (props.open && !wanted) setWanted(true);
    useEffect(() => {
      if (!wanted || loaded) return;
      let alive = true;
      setFailed(false);
      get().then(
        () => alive && setArrived(true),
        () => alive && setFailed(true),
      );
      return () => {
        alive = false;
      };
    }, [wanted, tries]);
    useEffect(() => {
      if (!failed) return;
      const retry = () => setTries((n) => n + 1);
      window.addEventListener('online', retry);
      return () => window.removeEventListener('online', retry);
    }, [failed]);
    if (!wanted) return null;
    const Dialog = loaded;
    if (Dialog) return <Dialog {...(props as P & JSX.IntrinsicAttributes)} />;
    if (!failed || !props.open) return null;
    return (
      <Modal
        open
        label="Could not load"
        onClose={props.onClose}
        actions={
          <>
            <button type="button" className="kavro-btn" onClick={props.onClose}>
              Close
            </button>
            <button
              type="button"
              className="kavro-btn is-primary"
              data-autofocus
              onClick={() => setTries((n) => n + 1)}
            >
              Try again
            </button>
          </>
        }
      >
        <p role="alert">{DIALOG_MISSING}</p>
      </Modal>
    );
  };
}
