// Quiet notices of things that happened without the user asking (notes that came from the
// folder, a move that failed, damaged records left out): one line each, an optional action,
// and a way to dismiss. They never take the focus.
import { X } from 'lucide-react';

export interface Notice {
  /** A later notice with the same key replaces the earlier one. */
  key: string;
  text: string;
  action?: { label: string; run: () => void };
}

/** Adds `notice` to `list`, replacing one with the same key. */
export function withNotice(list: readonly Notice[], notice: Notice): Notice[] {
  return [...list.filter((n) => n.key !== notice.key), notice];
}

export function NoticeBar({ notices, onDismiss }: { notices: readonly Notice[]; onDismiss: (key: string) => void }) {
  if (notices.length === 0) return null;
  return (
    <div className="kavro-notices" role="status" aria-live="polite">
      {notices.map((n) => (
        <div key={n.key} className="kavro-notice">
          <span>{n.text}</span>
          {n.action && (
            <button
              type="button"
              className="kavro-btn"
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => {
                onDismiss(n.key);
                n.action!.run();
              }}
            >
              {n.action.label}
            </button>
          )}
          <button
            type="button"
            className="kavro-icon-btn"
            aria-label="Dismiss"
            title="Dismiss"
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => onDismiss(n.key)}
          >
            <X size={14} />
          </button>
        </div>
      ))}
    </div>
  );
}
