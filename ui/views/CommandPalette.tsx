import { useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { PaletteFrame } from './Modal';
import { paletteRows, type PaletteItem } from './palette';

export interface CommandPaletteProps {
  open: boolean;
  commands: readonly PaletteItem[];
  searchProvider?: (query: string) => PaletteItem[];
  recent: readonly string[];
  onRun: (id: string) => void;
  initialQuery?: string;
  placeholder?: string;
  onClose: () => void;
}

const ROW_PAGE = 150;

/** Type to find any command, note, heading or passage; recent commands first. */
export function CommandPalette({
  open,
  commands,
  searchProvider,
  recent,
  onRun,
  initialQuery,
  placeholder,
  onClose,
}: CommandPaletteProps) {
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const deferred = useDeferredValue(query);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLUListElement>(null);

  // Focus moves in as the palette appears, before the next key arrives: typing right after
  // the shortcut must land here, never in the note below.
  useLayoutEffect(() => {
    if (!open) return;
    setQuery(initialQuery ?? '');
    setActive(0);
    inputRef.current?.focus();
  }, [open, initialQuery]);

  const rows = useMemo(
    () => (open ? paletteRows(commands, deferred, recent, searchProvider) : []),
    [open, commands, deferred, recent, searchProvider],
  );
  const current = Math.min(active, Math.max(0, rows.length - 1));
  // With thousands of notes the empty query lists thousands of jumps: draw them a page at a time.
  const [drawn, setDrawn] = useState(ROW_PAGE);
  useEffect(() => setDrawn(ROW_PAGE), [rows]);
  const shown = Math.min(rows.length, Math.max(drawn, current + 1));
  useEffect(() => {
    if (active !== current) setActive(current);
  }, [active, current]);
  useEffect(() => {
    listRef.current?.querySelector<HTMLElement>('.is-active')?.scrollIntoView?.({ block: 'nearest' });
  }, [current, rows]);

  if (!open) return null;

  const run = (item: PaletteItem | undefined) => {
    if (!item) return;
    onClose();
    onRun(item.id);
    item.run();
  };

  return (
    <PaletteFrame open={open} label="Command palette" className="kavro-palette" onClose={onClose} closeOnEscape={false}>
      <input
        ref={inputRef}
        className="kavro-palette-input"
        value={query}
        placeholder={placeholder ?? 'Type a command…'}
        aria-label={placeholder ?? 'Type a command…'}
        role="combobox"
        aria-expanded="true"
        aria-controls="kavro-palette-list"
        aria-activedescendant={rows.length ? `kavro-palette-row-${current}` : undefined}
        onChange={(e) => {
          setQuery(e.target.value);
          setActive(0);
        }}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown') {
            e.preventDefault();
            setActive(Math.min(current + 1, rows.length - 1));
          } else if (e.key === 'ArrowUp') {
            e.preventDefault();
            setActive(Math.max(current - 1, 0));
          } else if (e.key === 'Enter') {
            e.preventDefault();
            // An Enter that beats the deferred list runs what the typed text matches, not a stale row.
            const live = deferred === query ? rows : paletteRows(commands, query, recent, searchProvider);
            run(live[Math.min(current, live.length - 1)]);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            onClose();
          }
        }}
      />
      {rows.length === 0 ? (
        <div className="kavro-palette-empty">No matching commands</div>
      ) : (
        <ul
          id="kavro-palette-list"
          ref={listRef}
          className="kavro-palette-list"
          role="listbox"
          aria-label="Commands"
          onScroll={(e) => {
            const el = e.currentTarget;
            if (shown < rows.length && el.scrollTop + el.clientHeight > el.scrollHeight - 200)
              setDrawn(shown + ROW_PAGE);
          }}
        >
          {rows.slice(0, shown).map((item, i) => (
            <li
              key={item.id}
              id={`kavro-palette-row-${i}`}
              role="option"
              aria-selected={i === current}
              className={`kavro-palette-row${i === current ? ' is-active' : ''}`}
              data-id={item.id}
              onMouseMove={() => i !== current && setActive(i)}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => run(item)}
            >
              <span>{item.label}</span>
              {item.hint && <span className="kavro-palette-hint">{item.hint}</span>}
            </li>
          ))}
        </ul>
      )}
    </PaletteFrame>
  );
}
