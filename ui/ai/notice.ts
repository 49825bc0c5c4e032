/**
 * AI problems the user can mend in the AI settings (a model gone, a key refused), raised by
 * whichever action ran into them; the app shows each as a notice with the settings a click away.
 */
type Listener = (message: string) => void;
const listeners = new Set<Listener>();

export function raiseAiProblem(message: string): void {
  for (const l of listeners) l(message);
}

/** Calls `listener` with each problem raised from now on; returns the unsubscribe. */
export function onAiProblem(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
