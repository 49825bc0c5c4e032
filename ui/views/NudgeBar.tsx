import { turnOffNudges } from './onboarding';

/** The daily reminder to open today's note. */
export function NudgeBar({ onOpenToday, onHide }: { onOpenToday: () => void; onHide: () => void }) {
  return (
    <div className="kavro-nudge" role="status">
      <span>New day. Start today's note?</span>
      <button
        type="button"
        className="kavro-btn is-primary"
        onClick={() => {
          onHide();
          onOpenToday();
        }}
      >
        Open today's note
      </button>
      <button type="button" className="kavro-btn" onClick={onHide}>
        Not now
      </button>
      <button
        type="button"
        className="kavro-btn"
        title="Turn off these daily reminders"
        onClick={() => {
          turnOffNudges();
          onHide();
        }}
      >
        Don't remind me
      </button>
    </div>
  );
}
