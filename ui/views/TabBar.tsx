import { useEffect, useRef, useState } from 'react';
import { Plus } from 'lucide-react';
import { inlineEditKeys } from './Modal';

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

/** The strip of open notes: activate, rename in place, pin, close, drag to reorder, new. */
export function TabBar(props: TabBarProps) {
  const { files, activeId, onActivate, onClose, onRename, onNew, onReorder, onTogglePin, renameSignal, newFileLabel, closeLabel } = props;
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
  }, [renameSignal]);

  useEffect(() => {
    if (!activeId) return;
    const tabs = listRef.current?.querySelectorAll<HTMLElement>('[data-tab-id]') ?? [];
    const el = [...tabs].find((t) => t.dataset.tabId === activeId);
    el?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [activeId]);

  const commit = () => {
    if (!renaming) return;
    if (!cancelRename.current) onRename(renaming.id, renaming.draft);
    cancelRename.current = false;
    setRenaming(null);
  };

  return (
    <div className="kavro-tabs" onDoubleClick={(e) => e.target === e.currentTarget && onNew()}>
      <div className="kavro-tablist" role="tablist" aria-label="Open notes" ref={listRef} onDoubleClick={(e) => e.target === e.currentTarget && onNew()}>
        {files.map((f, index) => {
          const active = f.id === activeId;
          const isRenaming = renaming?.id === f.id;
          const cls = ['kavro-tab', active && 'is-active', f.pinned && 'is-pinned', dragId === f.id && 'is-dragging'].filter(Boolean).join(' ');
          return (
            <div
              key={f.id}
              data-tab-id={f.id}
              className={cls}
              role="tab"
              aria-selected={active}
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
                  const tabs = [...(listRef.current?.querySelectorAll<HTMLElement>('[role="tab"]') ?? [])];
                  const step = (e.key === 'ArrowRight') === (getComputedStyle(e.currentTarget).direction !== 'rtl') ? 1 : -1;
                  tabs[(index + step + tabs.length) % tabs.length]?.focus();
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
      </div>
      <button type="button" className="kavro-icon-btn kavro-tab-new" aria-label={newFileLabel} title={newFileLabel} onClick={onNew}>
        <Plus size={15} />
      </button>
      <div className="kavro-tab-fill" onDoubleClick={onNew} />
    </div>
  );
}
