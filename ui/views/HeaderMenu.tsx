import { useEffect, useRef, useState } from 'react';
import {
  BookOpen,
  Check,
  Download,
  FileCode,
  FilePlus,
  FolderOpen,
  Menu as MenuIcon,
  Monitor,
  Moon,
  Printer,
  Settings,
  Sun,
  Command,
} from 'lucide-react';
import type { Theme } from '../storage/types';
import { shortcutLabel } from './shortcuts';
import { themeNames } from './theme';

export interface HeaderMenuProps {
  previewOn: boolean;
  theme: Theme;
  /** The note's info line, worked out when the menu opens. */
  info: () => string;
  onNew: () => void;
  onOpen: () => void;
  onToggleReading: () => void;
  onCycleTheme: () => void;
  onSettings: () => void;
  onDownload: () => void;
  onExportPdf: () => void;
  /** Absent until the HTML export exists. */
  onExportHtml?: () => void;
  onCommands: () => void;
  /** Inside the host, where Mod+S saves rather than downloads. */
  inHost?: boolean;
}

const themeIcon = { light: Sun, dark: Moon, system: Monitor } as const;

/** The "Menu" button at the end of the header and its panel. */
export function HeaderMenu(p: HeaderMenuProps) {
  const [open, setOpen] = useState(false);
  const wrap = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!wrap.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        setOpen(false);
        button.current?.focus();
      }
    };
    document.addEventListener('mousedown', onDown);
    window.addEventListener('keydown', onKey, true);
    wrap.current?.querySelector<HTMLElement>('[role="menuitem"], [role="menuitemcheckbox"]')?.focus();
    return () => {
      document.removeEventListener('mousedown', onDown);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open]);

  const act =
    (fn: () => void, keepOpen = false) =>
    () => {
      if (!keepOpen) setOpen(false);
      fn();
    };
  const ThemeIcon = themeIcon[p.theme];
  const inHost = !!p.inHost;
  const keys = (id: Parameters<typeof shortcutLabel>[0]) => {
    const label = shortcutLabel(id, inHost);
    return label ? (
      <kbd className="kavro-menu-end" aria-hidden="true">
        {label}
      </kbd>
    ) : null;
  };
  const hintLine = `${shortcutLabel(inHost ? 'save' : 'download', inHost)} save · ${shortcutLabel('palette', inHost)} commands`;
  const onMenuKey = (e: React.KeyboardEvent) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const items = [...(wrap.current?.querySelectorAll<HTMLElement>('.kavro-menu-item') ?? [])];
    const i = items.indexOf(document.activeElement as HTMLElement);
    const next = e.key === 'ArrowDown' ? (i + 1) % items.length : (i - 1 + items.length) % items.length;
    items[next]?.focus();
  };

  return (
    <div className="kavro-menu-wrap" ref={wrap}>
      <button
        ref={button}
        type="button"
        className="kavro-icon-btn"
        aria-label="Menu"
        title="Menu"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <MenuIcon size={17} />
      </button>
      {open && (
        <div className="kavro-menu" role="menu" aria-label="Menu" onKeyDown={onMenuKey}>
          <button type="button" role="menuitem" className="kavro-menu-item" onClick={act(p.onNew)}>
            <FilePlus size={15} /> New file {keys('new')}
          </button>
          <button type="button" role="menuitem" className="kavro-menu-item" onClick={act(p.onOpen)}>
            <FolderOpen size={15} /> Open…
          </button>
          <div className="kavro-menu-sep" role="separator" />
          <button
            type="button"
            role="menuitemcheckbox"
            aria-checked={p.previewOn}
            className="kavro-menu-item"
            onClick={act(p.onToggleReading)}
          >
            <BookOpen size={15} /> Reading view
            {p.previewOn && <Check size={14} className="kavro-menu-end" aria-hidden="true" />}
          </button>
          <button type="button" role="menuitem" className="kavro-menu-item" onClick={act(p.onCycleTheme, true)}>
            <ThemeIcon size={15} /> Theme <span className="kavro-menu-end">{themeNames[p.theme]}</span>
          </button>
          <button type="button" role="menuitem" className="kavro-menu-item" onClick={act(p.onSettings)}>
            <Settings size={15} /> Settings… {keys('settings')}
          </button>
          <div className="kavro-menu-sep" role="separator" />
          <button type="button" role="menuitem" className="kavro-menu-item" onClick={act(p.onDownload)}>
            <Download size={15} /> Download .md {keys('download')}
          </button>
          <button type="button" role="menuitem" className="kavro-menu-item" onClick={act(p.onExportPdf)}>
            <Printer size={15} /> Export as PDF
          </button>
          {p.onExportHtml && (
            <button type="button" role="menuitem" className="kavro-menu-item" onClick={act(p.onExportHtml)}>
              <FileCode size={15} /> Export as HTML
            </button>
          )}
          <div className="kavro-menu-sep" role="separator" />
          <button type="button" role="menuitem" className="kavro-menu-item" onClick={act(p.onCommands)}>
            <Command size={15} /> More commands… {keys('palette')}
          </button>
          <div className="kavro-menu-info">{p.info()}</div>
          <div className="kavro-menu-hint">{hintLine}</div>
        </div>
      )}
    </div>
  );
}
