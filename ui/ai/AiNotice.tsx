/** The bar that names an AI problem and opens the AI settings to mend it. */
import { useSyncExternalStore } from 'react';
import './ai.css';
import { aiNotice } from './notice';

export function AiNotice({ onOpenSettings }: { onOpenSettings: () => void }) {
  const message = useSyncExternalStore(aiNotice.subscribe, aiNotice.get, aiNotice.get);
  if (!message) return null;
  return (
    <div className="kavro-ai-notice" role="alert">
      <span>{message}</span>
      <button
        type="button"
        className="kavro-btn is-primary"
        onClick={() => {
          aiNotice.dismiss();
          onOpenSettings();
        }}
      >
        AI settings
      </button>
      <button type="button" className="kavro-icon-btn" aria-label="Dismiss" onClick={aiNotice.dismiss}>
        ✕
      </button>
    </div>
  );
}
