/**
 * The one AI problem the user can mend in the AI settings (a model gone, a key refused),
 * shown over the app with the settings a click away, whichever action ran into it.
 */
let current: string | null = null;
const listeners = new Set<() => void>();

function set(message: string | null): void {
  if (message === current) return;
  current = message;
  for (const l of listeners) l();
}

export const aiNotice = {
  get: (): string | null => current,
  show: (message: string): void => set(message),
  dismiss: (): void => set(null),
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};
