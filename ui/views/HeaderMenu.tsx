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
  type LucideIcon,
} from 'lucide-react';
import type { Theme } from '../storage/types';
import { action, keyLabel } from './actions';
import { themeNames } from './theme';

export interface HeaderMenuProps {
  previewOn: boolean;
  theme: Theme;
  /** The note's info line, worked out when the menu opens. */
  info: () => string;
  /** Runs the registry's action of that id. */
  run: (id: MenuActionId) => void;
  /** Inside the host, where Mod+S saves rather than downloads. */
  inHost?: boolean;
}

/** The menu's items in order: registry actions, and separators. */
export const MENU_ITEMS = [
  'new',
  'open',
  '-',
  'reading',
  'theme',
  'settings',
  '-',
  'download',
  'export-pdf',
  'export-html',
  '-',
  'palette',
] as const;
export type MenuActionId = Exclude<(typeof MENU_ITEMS)[number], '-'>;

const icons: Record<Exclude<MenuActionId, 'theme'>, LucideIcon> = {
  new: FilePlus,
  open: FolderOpen,
  reading: BookOpen,
  settings: Settings,
  download: Download,
  'export-pdf': Printer,
  'export-html': FileCode,
  palette: Command,
};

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

  const ThemeIcon = themeIcon[p.theme];
  const inHost = !!p.inHost;
  const keys = (id: string) => {
    const label = keyLabel(id, inHost);
    return label ? (
      <kbd className="kavro-menu-end" aria-hidden="true">
        {label}
      </kbd>
    ) : null;
  };
  const hintLine = `${keyLabel(inHost ? 'save' : 'download', inHost)} save · ${keyLabel('palette', inHost)} commands`;
  const item = (id: MenuActionId) => {
    const a = action(id)!;
    const name = a.menuLabel ?? (a.label as string);
    // The theme item shows the theme it set and stays open, so a few presses go round the cycle.
    const onClick = () => {
      if (id !== 'theme') setOpen(false);
      p.run(id);
    };
    if (id === 'theme') {
      return (
        <button key={id} type="button" role="menuitem" className="kavro-menu-item" onClick={onClick}>
          <ThemeIcon size={15} /> {name} <span className="kavro-menu-end">{themeNames[p.theme]}</span>
        </button>
      );
    }
    const Icon = icons[id];
    if (id === 'reading') {
      return (
        <button
          key={id}
          type="button"
          role="menuitemcheckbox"
          aria-checked={p.previewOn}
          className="kavro-menu-item"
          onClick={onClick}
        >
          <Icon size={15} /> {name}
          {p.previewOn && <Check size={14} className="kavro-menu-end" aria-hidden="true" />}
        </button>
      );
    }
    return (
      <button key={id} type="button" role="menuitem" className="kavro-menu-item" onClick={onClick}>
        <Icon size={15} /> {name} {keys(id)}
      </button>
    );
  };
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
          {MENU_ITEMS.map((id, i) =>
            id === '-' ? <div key={`sep${i}`} className="kavro-menu-sep" role="separator" /> : item(id),
          )}
          <div className="kavro-menu-info">{p.info()}</div>
          <div className="kavro-menu-hint">{hintLine}</div>
        </div>
      )}
    </div>
  );
}
