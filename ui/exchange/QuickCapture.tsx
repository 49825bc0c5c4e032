/** The quick-capture box: one line, saved to today's note with the time. */
import { useState } from 'react';
import { useDialogFocus } from '../views/Modal';
import './exchange.css';

export interface QuickCaptureProps {
  open: boolean;
  onCapture: (text: string) => void;
  onClose: () => void;
}

export function QuickCapture({ open, onCapture, onClose }: QuickCaptureProps) {
  const [text, setText] = useState('');
  const dismiss = () => {
    setText('');
    onClose();
  };
  const ref = useDialogFocus(open, dismiss);
  if (!open) return null;
  return (
    <div className="kavro-capture-backdrop" onMouseDown={(e) => e.target === e.currentTarget && dismiss()}>
      <div ref={ref} className="kavro-capture" role="dialog" aria-modal="true" aria-label="Quick capture">
        <input
          className="kavro-capture-input"
          data-autofocus
          autoFocus
          value={text}
          placeholder="Capture a thought — saved to today's note"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== 'Enter' || e.nativeEvent.isComposing) return;
            e.preventDefault();
            const value = text.trim();
            if (value) onCapture(value);
            dismiss();
          }}
        />
        <div className="kavro-capture-hint">↵ save · esc dismiss</div>
      </div>
    </div>
  );
}
