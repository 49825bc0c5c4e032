import {
  useLayoutEffect,
  useRef,
  type KeyboardEvent as ReactKeyboardEvent,
  type MutableRefObject,
  type ReactNode,
} from 'react';

/** Keeps Tab inside the dialog, moves focus in on open and gives it back on close. */
export function useDialogFocus(open: boolean, onEscape?: () => void) {
  const ref = useRef<HTMLDivElement>(null);
  const escape = useRef(onEscape);
  escape.current = onEscape;
  // Before the children's own effects, which may already move the focus in.
  useLayoutEffect(() => {
    if (!open) return;
    const before = document.activeElement as HTMLElement | null;
    const el = ref.current;
    const raf = requestAnimationFrame(() => {
      if (el && !el.contains(document.activeElement)) {
        const first =
          el.querySelector<HTMLElement>('[data-autofocus]') ??
          el.querySelector<HTMLElement>('input, button, [tabindex]:not([tabindex="-1"])');
        (first ?? el).focus();
      }
    });
    const onKey = (e: KeyboardEvent) => {
      if (!el) return;
      if (e.key === 'Escape' && escape.current) {
        e.preventDefault();
        e.stopPropagation();
        escape.current();
      } else if (e.key === 'Tab') {
        const items = [
          ...el.querySelectorAll<HTMLElement>(
            'button:not(:disabled), input:not(:disabled), select, textarea, [tabindex]:not([tabindex="-1"])',
          ),
        ];
        if (!items.length) return;
        const first = items[0];
        const last = items[items.length - 1];
        if (e.shiftKey && document.activeElement === first) {
          e.preventDefault();
          last.focus();
        } else if (!e.shiftKey && document.activeElement === last) {
          e.preventDefault();
          first.focus();
        }
      }
    };
    el?.addEventListener('keydown', onKey);
    return () => {
      cancelAnimationFrame(raf);
      el?.removeEventListener('keydown', onKey);
      if (before && document.contains(before)) before.focus();
    };
  }, [open]);
  return ref;
}

export interface ModalProps {
  open: boolean;
  /** Accessible name of the dialog. */
  label: string;
  title?: ReactNode;
  onClose: () => void;
  children: ReactNode;
  actions?: ReactNode;
  className?: string;
}

/** The shared dialog frame: dimmed backdrop (a press closes), title, scrolling body, action bar. */
export function Modal({ open, label, title, onClose, children, actions, className }: ModalProps) {
  const ref = useDialogFocus(open, onClose);
  if (!open) return null;
  return (
    <div className="kavro-modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        ref={ref}
        className={`kavro-modal${className ? ` ${className}` : ''}`}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
      >
        {title != null && <h2 className="kavro-modal-title">{title}</h2>}
        <div className="kavro-modal-body">{children}</div>
        {actions && <div className="kavro-modal-actions">{actions}</div>}
      </div>
    </div>
  );
}

export interface PaletteFrameProps {
  open: boolean;
  label: string;
  className: string;
  onClose: () => void;
  /** Escape closes unless the dialog handles it itself. */
  closeOnEscape?: boolean;
  children: ReactNode;
}

/** The palette-style frame: a backdrop nearer the top (a press closes) holding one modal dialog. */
export function PaletteFrame({ open, label, className, onClose, closeOnEscape = true, children }: PaletteFrameProps) {
  const ref = useDialogFocus(open, closeOnEscape ? onClose : undefined);
  if (!open) return null;
  return (
    <div className="kavro-palette-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={ref} className={className} role="dialog" aria-modal="true" aria-label={label} tabIndex={-1}>
        {children}
      </div>
    </div>
  );
}

/**
 * Keys of an input that edits a name in place: Enter commits by leaving the input, Escape
 * leaves it with `cancelled` set so the blur that follows commits nothing.
 */
export function inlineEditKeys(cancelled: MutableRefObject<boolean>) {
  return (e: ReactKeyboardEvent<HTMLInputElement>) => {
    e.stopPropagation();
    if (e.key === 'Enter') {
      e.preventDefault();
      e.currentTarget.blur();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      cancelled.current = true;
      e.currentTarget.blur();
    }
  };
}
