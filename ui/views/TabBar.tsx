import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { Plus } from 'lucide-react';
import { inlineEditKeys } from './Modal';
import { GUESSED_TAB_WIDTH, offsetOf, tabWindow, WINDOWED_FROM } from './tabWindow';

export interface TabNote {
  id: string;
  name: string;
  pinned?: boolean;
}

export interface TabBarProps {
  files: readonly TabNote[];
  activeId: string | null;
  onActivate: (id: string) => void;
  onClose: (id: string) => void;
  onRename: (id: string, name: string) => void;
  onNew: () => void;
  onReorder: (id: string, index: number) => void;
  onTogglePin: (id: string) => void;
  renameSignal: number;
  newFileLabel: string;
  closeLabel: string;
}

const TAB_MIME = 'text/plain';

const isRtl = (el: HTMLElement) => getComputedStyle(el).direction === 'rtl';

/**
 * Follows the strip's scroll position and width, and the tabs' average width, so that a long
 * strip renders only the tabs near its visible part.
 */
function useStripWindow(listRef: RefObject<HTMLDivElement | null>, count: number) {
  const windowed = count > WINDOWED_FROM;
  const [view, setView] = useState({ offset: 0, width: 0 });
  const tabWidth = useRef(0);

  useEffect(() => {
    const list = listRef.current;
    if (!list || !windowed) return;
    let frame = 0;
    const read = () => {
      frame = 0;
      const offset = Math.abs(list.scrollLeft);
      const width = list.clientWidth;
      setView((v) => (v.offset === offset && v.width === width ? v : { offset, width }));
    };
    const later = () => {
      if (!frame) frame = requestAnimationFrame(read);
    };
    read();
    list.addEventListener('scroll', later, { passive: true });
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(later);
    resize?.observe(list);
    return () => {
      list.removeEventListener('scroll', later);
      resize?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [windowed, listRef]);

  // The spacers stand for unrendered tabs at the rendered ones' average width. Measured after
  // every render; it renders again only when the width moved by a tenth, so it settles.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(() => {
    if (!windowed) return;
    const tabs = listRef.current?.querySelectorAll<HTMLElement>('[data-tab-id]') ?? [];
    let sum = 0;
    for (const t of tabs) sum += t.offsetWidth;
    const average = tabs.length ? sum / tabs.length : 0;
    if (average > 0 && Math.abs(average - tabWidth.current) > 0.1 * average) {
      tabWidth.current = average;
      setView((v) => ({ ...v }));
    }
  });

  const range = windowed ? tabWindow({ count, ...view, tabWidth: tabWidth.current }) : { first: 0, last: count - 1 };
  const each = tabWidth.current || GUESSED_TAB_WIDTH;
  /** Scrolls the strip so that the tab at `index` is rendered and in view. */
  const reveal = (index: number) => {
    const list = listRef.current;
    if (!list) return;
    const offset = offsetOf(index, list.clientWidth, tabWidth.current);
    list.scrollLeft = isRtl(list) ? -offset : offset;
    setView({ offset, width: list.clientWidth });
  };
  return { windowed, range, before: range.first * each, after: Math.max(0, count - 1 - range.last) * each, reveal };
}

/** The strip of open notes: activate, rename in place, pin, close, drag to reorder, new. */
export function TabBar(props: TabBarProps) {
  const {
    files,
    activeId,
    onActivate,
    onClose,
    onRename,
    onNew,
    onReorder,
    onTogglePin,
    renameSignal,
    newFileLabel,
    closeLabel,
  } = props;
  const [renaming, setRenaming] = useState<{ id: string; draft: string } | null>(null);
  const [dragId, setDragId] = useState<string | null>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const signalAtMount = useRef(renameSignal);
  const cancelRename = useRef(false);

  useEffect(() => {
    if (renameSignal === signalAtMount.current) return;
    signalAtMount.current = renameSignal;
    const active = files.find((f) => f.id === activeId);
    if (active) setRenaming({ id: active.id, draft: active.name });
    // Only a change of the signal starts a rename.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the tabs and the active one are read, not watched
  }, [renameSignal]);

  const strip = useStripWindow(listRef, files.length);
  const tabElement = (id: string) =>
    [...(listRef.current?.querySelectorAll<HTMLElement>('[data-tab-id]') ?? [])].find((t) => t.dataset.tabId === id);
  // A tab outside the rendered part is shown or focused once the strip has scrolled to it.
  const pending = useRef<{ id: string; focus: boolean } | null>(null);
  const bringOut = (id: string, focus: boolean) => {
    const el = tabElement(id);
    if (el) {
      el.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
      if (focus) el.focus();
      return;
    }
    const index = files.findIndex((f) => f.id === id);
    if (index < 0) return;
    pending.current = { id, focus };
    strip.reveal(index);
  };
  useEffect(() => {
    const wanted = pending.current;
    if (!wanted) return;
    const el = tabElement(wanted.id);
    if (!el) return;
    pending.current = null;
    el.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
    if (wanted.focus) el.focus();
  });

  useEffect(() => {
    if (activeId) bringOut(activeId, false);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a newly active tab is brought into view
  }, [activeId]);

  const commit = () => {
    if (!renaming) return;
    if (!cancelRename.current) onRename(renaming.id, renaming.draft);
    cancelRename.current = false;
    setRenaming(null);
  };

  return (
    <div className="kavro-tabs" onDoubleClick={(e) => e.target === e.currentTarget && onNew()}>
      <div
        className="kavro-tablist"
        role="tablist"
        aria-label="Open notes"
        ref={listRef}
        onDoubleClick={(e) => e.target === e.currentTarget && onNew()}
      >
        {strip.before > 0 && <div className="kavro-tab-spacer" style={{ width: strip.before }} aria-hidden="true" />}
        {files.slice(strip.range.first, strip.range.last + 1).map((f, shown) => {
          const index = strip.range.first + shown;
          const active = f.id === activeId;
          const isRenaming = renaming?.id === f.id;
          const cls = ['kavro-tab', active && 'is-active', f.pinned && 'is-pinned', dragId === f.id && 'is-dragging']
            .filter(Boolean)
            .join(' ');
          return (
            <div
              key={f.id}
              data-tab-id={f.id}
              className={cls}
              role="tab"
              aria-selected={active}
              aria-setsize={strip.windowed ? files.length : undefined}
              aria-posinset={strip.windowed ? index + 1 : undefined}
              tabIndex={0}
              draggable={!isRenaming}
              onClick={() => onActivate(f.id)}
              onKeyDown={(e) => {
                if (e.target !== e.currentTarget) return;
                if (e.key === 'Enter' || e.key === ' ') {
                  e.preventDefault();
                  onActivate(f.id);
                } else if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
                  e.preventDefault();
                  const step = (e.key === 'ArrowRight') === !isRtl(e.currentTarget) ? 1 : -1;
                  bringOut(files[(index + step + files.length) % files.length].id, true);
                } else if (e.key === 'F2') {
                  e.preventDefault();
                  setRenaming({ id: f.id, draft: f.name });
                }
              }}
              onDragStart={(e) => {
                e.dataTransfer.setData(TAB_MIME, f.id);
                e.dataTransfer.effectAllowed = 'move';
                setDragId(f.id);
              }}
              onDragEnd={() => setDragId(null)}
              onDragOver={(e) => {
                if (dragId && dragId !== f.id) {
                  e.preventDefault();
                  e.dataTransfer.dropEffect = 'move';
                }
              }}
              onDrop={(e) => {
                e.preventDefault();
                const id = dragId ?? e.dataTransfer.getData(TAB_MIME);
                setDragId(null);
                if (id && id !== f.id) onReorder(id, index);
              }}
            >
              {isRenaming ? (
                <input
                  className="kavro-tab-input"
                  aria-label="Rename note"
                  value={renaming.draft}
                  autoFocus
                  onFocus={(e) => e.currentTarget.select()}
                  onClick={(e) => e.stopPropagation()}
                  onDoubleClick={(e) => e.stopPropagation()}
                  onChange={(e) => setRenaming({ id: f.id, draft: e.target.value })}
                  onKeyDown={inlineEditKeys(cancelRename)}
                  onBlur={commit}
                />
              ) : (
                <span
                  className="kavro-tab-name"
                  dir="auto"
                  onDoubleClick={(e) => {
                    e.stopPropagation();
                    setRenaming({ id: f.id, draft: f.name });
                  }}
                >
                  {f.name || 'Untitled'}
                </span>
              )}
              <button
                type="button"
                className="kavro-tab-btn is-pin"
                aria-label={f.pinned ? 'Unpin' : 'Pin'}
                title={f.pinned ? 'Unpin' : 'Pin'}
                onClick={(e) => {
                  e.stopPropagation();
                  onTogglePin(f.id);
                }}
              >
                <span className={`kavro-tab-icon ${f.pinned ? 'is-unpin' : 'is-pin'}`} aria-hidden="true" />
              </button>
              {!f.pinned && (
                <button
                  type="button"
                  className="kavro-tab-btn is-close"
                  aria-label={closeLabel}
                  title={closeLabel}
                  onClick={(e) => {
                    e.stopPropagation();
                    onClose(f.id);
                  }}
                >
                  <span className="kavro-tab-icon is-close" aria-hidden="true" />
                </button>
              )}
            </div>
          );
        })}
        {strip.after > 0 && <div className="kavro-tab-spacer" style={{ width: strip.after }} aria-hidden="true" />}
      </div>
      <button
        type="button"
        className="kavro-icon-btn kavro-tab-new"
        aria-label={newFileLabel}
        title={newFileLabel}
        onClick={onNew}
      >
        <Plus size={15} />
      </button>
      <div className="kavro-tab-fill" onDoubleClick={onNew} />
    </div>
  );
}
