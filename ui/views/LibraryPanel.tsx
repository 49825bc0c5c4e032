import {
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
} from 'react';
import { ChevronRight, FilePlus, FolderPlus, Pencil, Pin, PinOff, Plus, Search, Trash2, X } from 'lucide-react';
import { inlineEditKeys } from './Modal';
import {
  acceptsFolder,
  droppedFolderPath,
  folderPaths,
  FolderFolds,
  headIndent,
  lastSegment,
  libraryModel,
  libraryRows,
  renamedFolderPath,
  rowOffsets,
  rowsInView,
  type LibraryNote,
  type LibraryRow,
} from './library';
import { useFilterMatches } from './libraryFilter';

/** The library's line while the folder is read in: "Reading 12,000 of 20,000 notes…". */
export function readingLabel(seen: number, total: number): string {
  // The interface is English: its numbers are grouped so, whatever the system's locale.
  const n = (x: number) => x.toLocaleString('en-US');
  return `Reading ${n(seen)} of ${n(total)} ${total === 1 ? 'note' : 'notes'}…`;
}

export interface LibraryPanelProps {
  variant: 'panel' | 'home';
  files: readonly LibraryNote[];
  folders: readonly string[];
  trashed: readonly LibraryNote[];
  activeId: string | null;
  onOpen: (id: string) => void;
  onNew: (folder?: string) => void;
  onDelete: (id: string) => void;
  onRestore: (id: string) => void;
  onDeleteForever: (id: string) => void;
  onEmptyTrash: () => void;
  onMove: (id: string, folder: string) => void;
  onTogglePin: (id: string) => void;
  onCreateFolder: (path: string) => void;
  onRenameFolder: (from: string, to: string) => void;
  onDeleteFolder: (path: string) => void;
  onClose?: () => void;
  /** While the notes folder is still being read in: how far it has come. */
  reading?: { seen: number; total: number } | null;
}

type Drag = { kind: 'note'; id: string } | { kind: 'folder'; path: string };
type Menu =
  | { kind: 'note'; id: string; folder: string; x: number; y: number }
  | { kind: 'folder'; path: string; x: number; y: number }
  | { kind: 'blank'; x: number; y: number };

const ROOT = '\u0000root';
/** Rows drawn beyond the visible band on each side, in px, so a quick scroll shows no gap. */
const OVERSCAN_PX = 600;
/** The band assumed before the body has been measured (and where nothing is laid out, as in tests). */
const UNMEASURED_HEIGHT = 1200;

/** Enter and Space act like a click; F2 renames where renaming applies. */
const pressKeys = (act: () => void, rename?: () => void) => (e: ReactKeyboardEvent) => {
  if (e.key === 'Enter' || e.key === ' ') {
    e.preventDefault();
    act();
  } else if (e.key === 'F2' && rename) {
    e.preventDefault();
    rename();
  }
};

/** The library: notes grouped by folder, filter, pins, folder drafts and renames, drag and drop, trash. */
export function LibraryPanel(props: LibraryPanelProps) {
  const {
    variant,
    files,
    folders,
    trashed,
    activeId,
    onOpen,
    onNew,
    onDelete,
    onRestore,
    onDeleteForever,
    onEmptyTrash,
    onMove,
    onTogglePin,
    onCreateFolder,
    onRenameFolder,
    onDeleteFolder,
    onClose,
  } = props;
  const [filter, setFilter] = useState('');
  // A large library opens with its folders collapsed; small ones show everything.
  const [collapsed, setCollapsed] = useState(() => FolderFolds.forLibrary(files.length));
  const [trashOpen, setTrashOpen] = useState(false);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [draftParent, setDraftParent] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [draft, setDraft] = useState('');
  const [menu, setMenu] = useState<Menu | null>(null);
  const cancelled = useRef(false);
  const filterRef = useRef<HTMLInputElement>(null);

  const [band, setBand] = useState({ top: 0, height: 0 });
  const [focusRow, setFocusRow] = useState<number | null>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);

  // The search runs in slices; the list shows the last finished one meanwhile.
  const matched = useFilterMatches(files, filter);
  const shownFilter = matched?.query ?? '';
  const model = useMemo(
    () => libraryModel(files, folders, shownFilter, collapsed, matched?.ids),
    [files, folders, shownFilter, collapsed, matched],
  );
  const allFolders = useMemo(() => folderPaths(files, folders), [files, folders]);
  const layout = useMemo(() => {
    const rows = libraryRows(model, { draftParent, renaming, trashed, trashOpen });
    return { ...rows, tops: rowOffsets(rows.rows) };
  }, [model, draftParent, renaming, trashed, trashOpen]);

  useEffect(() => {
    if (variant !== 'panel') return;
    const before = document.activeElement as HTMLElement | null;
    filterRef.current?.focus();
    return () => {
      if (before && document.contains(before)) before.focus();
    };
  }, [variant]);

  useEffect(() => {
    if (!menu) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        setMenu(null);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [menu]);

  // The band of the body in view, in px from the first row, follows scrolling and resizing.
  const measure = () => {
    const body = bodyRef.current;
    const list = listRef.current;
    if (!body || !list) return;
    const height = body.clientHeight;
    const top = body.scrollTop - list.offsetTop;
    setBand((b) => (b.top === top && b.height === height ? b : { top, height }));
  };
  useLayoutEffect(() => {
    measure();
    const body = bodyRef.current;
    if (!body || typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(measure);
    watch.observe(body);
    return () => watch.disconnect();
  }, []);
  const height = band.height || UNMEASURED_HEIGHT;
  const view = rowsInView(layout.tops, band.top - OVERSCAN_PX, band.top + height + OVERSCAN_PX);

  // Arrow keys walk the rows; a row out of view is scrolled to first, then focused once drawn:
  // checked after every render until the row is there, then cleared.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (focusRow === null) return;
    const el = bodyRef.current?.querySelector<HTMLElement>(`[data-row="${focusRow}"]`);
    const target = el?.querySelector<HTMLElement>('input, [tabindex="0"], button');
    if (target) {
      target.focus();
      setFocusRow(null);
    }
  });
  const moveFocus = (e: ReactKeyboardEvent) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    const from = (e.target as HTMLElement).closest<HTMLElement>('[data-row]');
    if (!from || (e.target as HTMLElement).tagName === 'INPUT') return;
    const to = Number(from.dataset.row) + (e.key === 'ArrowDown' ? 1 : -1);
    if (to < 0 || to >= layout.rows.length) return;
    e.preventDefault();
    const body = bodyRef.current;
    const list = listRef.current;
    if (body && list) {
      const top = layout.tops[to] + list.offsetTop;
      const bottom = layout.tops[to + 1] + list.offsetTop;
      if (top < body.scrollTop) body.scrollTop = top;
      else if (bottom > body.scrollTop + body.clientHeight) body.scrollTop = bottom - body.clientHeight;
      measure();
    }
    setFocusRow(to);
  };

  const startDraft = (parent: string) => {
    setCollapsed((c) => c.expanded(parent));
    setMenu(null);
    setRenaming(null);
    setDraft('');
    setDraftParent(parent);
  };
  const startRename = (path: string) => {
    setMenu(null);
    setDraftParent(null);
    setDraft(lastSegment(path));
    setRenaming(path);
  };
  const commitInput = () => {
    if (cancelled.current) {
      cancelled.current = false;
      setDraftParent(null);
      setRenaming(null);
      return;
    }
    const text = draft.trim();
    if (draftParent !== null) {
      if (text) onCreateFolder(draftParent ? `${draftParent}/${text}` : text);
      setDraftParent(null);
    } else if (renaming !== null) {
      if (text) {
        const to = renamedFolderPath(renaming, text);
        if (to !== renaming) onRenameFolder(renaming, to);
      }
      setRenaming(null);
    }
  };
  const toggleCollapsed = (path: string) => setCollapsed((c) => c.toggled(path));

  // Drag and drop: the remembered item decides, not the drag data.
  const accepts = (target: string) => !!drag && (drag.kind === 'note' || acceptsFolder(target, drag.path));
  const dragStart = (e: DragEvent, item: Drag) => {
    e.stopPropagation();
    e.dataTransfer.setData('text/plain', item.kind === 'note' ? `note:${item.id}` : `folder:${item.path}`);
    e.dataTransfer.effectAllowed = 'move';
    setDrag(item);
  };
  const endDrag = () => {
    setDrag(null);
    setDropTarget(null);
  };
  const targetProps = (target: string) => ({
    onDragOver: (e: DragEvent) => {
      if (!accepts(target)) return;
      e.preventDefault();
      e.stopPropagation();
      e.dataTransfer.dropEffect = 'move';
      if (dropTarget !== (target || ROOT)) setDropTarget(target || ROOT);
    },
    onDragLeave: (e: DragEvent) => {
      if (!(e.currentTarget as Node).contains(e.relatedTarget as Node))
        setDropTarget((t) => (t === (target || ROOT) ? null : t));
    },
    onDrop: (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      const item = drag;
      endDrag();
      if (!item) return;
      if (item.kind === 'note') onMove(item.id, target);
      else if (acceptsFolder(target, item.path)) {
        const to = droppedFolderPath(target, item.path);
        if (to !== item.path) onRenameFolder(item.path, to);
      }
    },
  });
  const isTarget = (target: string) => dropTarget === (target || ROOT);

  const openMenu = (e: ReactMouseEvent, m: Menu) => {
    e.preventDefault();
    e.stopPropagation();
    setMenu(m);
  };

  const folderInput = (index: number, indent: number, placeholder = 'Folder name…') => (
    <div
      key={renaming !== null ? `rename:${renaming}` : `draft:${draftParent}`}
      className="kavro-lib-row"
      style={{ paddingInlineStart: indent }}
      data-row={index}
    >
      <input
        className="kavro-lib-folder-input"
        aria-label={renaming !== null ? 'Rename folder' : 'New folder name'}
        placeholder={placeholder}
        value={draft}
        autoFocus
        onChange={(e) => setDraft(e.target.value)}
        onKeyDown={inlineEditKeys(cancelled)}
        onBlur={commitInput}
      />
    </div>
  );

  const noteRow = (n: LibraryNote, indent: number, index: number) => {
    const cls = [
      'kavro-lib-row',
      n.id === activeId && 'is-active',
      n.pinned && 'is-pinned',
      drag?.kind === 'note' && drag.id === n.id && 'is-dragged',
    ]
      .filter(Boolean)
      .join(' ');
    return (
      <div
        key={n.id}
        className={cls}
        style={{ paddingInlineStart: indent }}
        draggable
        onDragStart={(e) => dragStart(e, { kind: 'note', id: n.id })}
        onDragEnd={endDrag}
        onContextMenu={(e) =>
          openMenu(e, { kind: 'note', id: n.id, folder: n.folder ?? '', x: e.clientX, y: e.clientY })
        }
        data-note-id={n.id}
        data-row={index}
      >
        {n.pinned && <Pin size={12} className="kavro-lib-pin-icon" aria-hidden="true" />}
        <span
          role="button"
          tabIndex={0}
          dir="auto"
          className="kavro-lib-name"
          onClick={() => onOpen(n.id)}
          onKeyDown={pressKeys(() => onOpen(n.id))}
          aria-current={n.id === activeId ? 'true' : undefined}
        >
          {n.name || 'Untitled'}
        </span>
        <button
          type="button"
          className="kavro-lib-act is-pin"
          aria-label={n.pinned ? 'Unpin' : 'Pin'}
          title={n.pinned ? 'Unpin' : 'Pin to top'}
          onClick={() => onTogglePin(n.id)}
        >
          {n.pinned ? <PinOff size={13} /> : <Pin size={13} />}
        </button>
        <button
          type="button"
          className="kavro-lib-act"
          aria-label="Delete"
          title="Move to Trash"
          onClick={() => onDelete(n.id)}
        >
          <Trash2 size={13} />
        </button>
      </div>
    );
  };

  const folderHead = (g: { path: string; count: number }, index: number) => {
    const open = !collapsed.has(g.path) || !!shownFilter;
    const headCls = [
      'kavro-lib-row',
      'kavro-lib-folder',
      isTarget(g.path) && 'is-drop-target',
      drag?.kind === 'folder' && drag.path === g.path && 'is-dragged',
    ]
      .filter(Boolean)
      .join(' ');
    return (
      <div
        key={`folder:${g.path}`}
        className={headCls}
        style={{ paddingInlineStart: headIndent(g.path) }}
        draggable
        data-folder={g.path}
        data-row={index}
        onDragStart={(e) => dragStart(e, { kind: 'folder', path: g.path })}
        onDragEnd={endDrag}
        {...targetProps(g.path)}
        onContextMenu={(e) => openMenu(e, { kind: 'folder', path: g.path, x: e.clientX, y: e.clientY })}
      >
        {/* A span, not a button: Chromium starts no drag from inside a button. */}
        <span
          role="button"
          tabIndex={0}
          className="kavro-lib-name"
          aria-expanded={open}
          onClick={() => toggleCollapsed(g.path)}
          onKeyDown={pressKeys(
            () => toggleCollapsed(g.path),
            () => startRename(g.path),
          )}
          onDoubleClick={() => startRename(g.path)}
          style={{ display: 'flex', alignItems: 'center', gap: 6 }}
        >
          <ChevronRight size={13} className={`kavro-lib-chev${open ? ' is-open' : ''}`} aria-hidden="true" />
          <span style={{ overflow: 'hidden', textOverflow: 'ellipsis' }}>{lastSegment(g.path)}</span>
          <span className="kavro-lib-count">{g.count}</span>
        </span>
        <button
          type="button"
          className="kavro-lib-act"
          aria-label="New note here"
          title="New note in folder"
          onClick={() => onNew(g.path)}
        >
          <Plus size={13} />
        </button>
        <button
          type="button"
          className="kavro-lib-act"
          aria-label="Rename folder"
          title="Rename folder"
          onClick={() => startRename(g.path)}
        >
          <Pencil size={13} />
        </button>
        <button
          type="button"
          className="kavro-lib-act"
          aria-label="Delete folder"
          title="Delete folder (notes move to root)"
          onClick={() => onDeleteFolder(g.path)}
        >
          <Trash2 size={13} />
        </button>
      </div>
    );
  };

  const drawRow = (row: LibraryRow<LibraryNote>, index: number): ReactNode => {
    switch (row.kind) {
      case 'note':
        return noteRow(row.note, row.indent, index);
      case 'folder':
        return folderHead(row.group, index);
      case 'rename':
        return folderInput(index, headIndent(row.group.path));
      case 'draft':
        return folderInput(index, row.indent);
      case 'trash':
        return (
          <div key="trash" className="kavro-lib-row kavro-lib-folder" data-row={index}>
            <button
              type="button"
              className="kavro-lib-name"
              aria-expanded={trashOpen}
              onClick={() => setTrashOpen((o) => !o)}
              style={{ display: 'flex', alignItems: 'center', gap: 6 }}
            >
              <ChevronRight size={13} className={`kavro-lib-chev${trashOpen ? ' is-open' : ''}`} aria-hidden="true" />
              <span>Trash</span>
              <span className="kavro-lib-count">{row.count}</span>
            </button>
          </div>
        );
      case 'trashed':
        return (
          <div key={row.key} className="kavro-lib-row" style={{ paddingInlineStart: 20 }} data-row={index}>
            <span className="kavro-lib-name" style={{ color: 'var(--kavro-muted)' }}>
              {row.note.name || 'Untitled'}
            </span>
            <button type="button" className="kavro-lib-act" onClick={() => onRestore(row.note.id)}>
              Restore
            </button>
            <button type="button" className="kavro-lib-act" onClick={() => onDeleteForever(row.note.id)}>
              Delete forever
            </button>
          </div>
        );
      case 'empty-trash':
        return (
          <div key="empty-trash" className="kavro-lib-trash-end" data-row={index}>
            <button type="button" className="kavro-lib-link" onClick={onEmptyTrash}>
              Empty trash
            </button>
          </div>
        );
    }
  };

  /** Rows [from, to) of the layout, with spacers standing in for those out of view. */
  const segment = (from: number, to: number): ReactNode[] => {
    const a = Math.max(from, Math.min(view.start, to));
    const b = Math.max(a, Math.min(view.end, to));
    const out: ReactNode[] = [];
    const spacer = (key: string, px: number) =>
      px > 0 && out.push(<div key={key} className="kavro-lib-spacer" style={{ height: px }} aria-hidden="true" />);
    spacer(`above:${from}`, layout.tops[a] - layout.tops[from]);
    for (let i = a; i < b; i++) out.push(drawRow(layout.rows[i], i));
    spacer(`below:${from}`, layout.tops[to] - layout.tops[b]);
    return out;
  };

  const showRootZone = !!drag && (drag.kind === 'note' || drag.path.includes('/'));
  const empty = files.length === 0 && draftParent === null && !drag;
  const bodyCls = ['kavro-lib-body', drag && 'is-dragging'].filter(Boolean).join(' ');

  return (
    <aside
      className={`kavro-lib is-${variant}`}
      aria-label="Library"
      onMouseDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        // Inputs and the context menu take their own Escape first.
        if (e.key === 'Escape' && onClose && !menu) {
          e.preventDefault();
          onClose();
        }
      }}
    >
      <div className="kavro-lib-head">
        <label className="kavro-lib-search">
          <Search size={15} aria-hidden="true" />
          <input
            ref={filterRef}
            type="search"
            placeholder="Search notes…"
            aria-label="Search notes…"
            value={filter}
            onChange={(e) => setFilter(e.target.value)}
          />
        </label>
        <button type="button" className="kavro-icon-btn" aria-label="New note" title="New note" onClick={() => onNew()}>
          <FilePlus size={16} />
        </button>
        <button
          type="button"
          className="kavro-icon-btn"
          aria-label="New folder"
          title="New folder"
          onClick={() => startDraft('')}
        >
          <FolderPlus size={16} />
        </button>
        {variant === 'panel' && onClose && (
          <button type="button" className="kavro-icon-btn" aria-label="Close" title="Close" onClick={onClose}>
            <X size={16} />
          </button>
        )}
      </div>
      {props.reading && (
        <p className="kavro-lib-reading" role="status">
          {readingLabel(props.reading.seen, props.reading.total)}
        </p>
      )}
      <div
        className={bodyCls}
        ref={bodyRef}
        onScroll={measure}
        onKeyDown={moveFocus}
        onContextMenu={(e) => openMenu(e, { kind: 'blank', x: e.clientX, y: e.clientY })}
      >
        {empty ? (
          <p className="kavro-lib-empty">No notes yet. Press the + to start writing.</p>
        ) : (
          <>
            {showRootZone && (
              <div className={`kavro-lib-rootzone${isTarget('') ? ' is-drop-target' : ''}`} {...targetProps('')}>
                Move to root
              </div>
            )}
            <div
              ref={listRef}
              className={`kavro-lib-group is-root${isTarget('') && !showRootZone ? ' is-drop-target' : ''}`}
              {...targetProps('')}
              data-folder=""
            >
              {segment(0, layout.rootEnd)}
            </div>
            {segment(layout.rootEnd, layout.foldersEnd)}
          </>
        )}
        {layout.rows.length > layout.foldersEnd && (
          <div className="kavro-lib-trash">
            {drawRow(layout.rows[layout.foldersEnd], layout.foldersEnd)}
            {segment(layout.foldersEnd + 1, layout.rows.length)}
          </div>
        )}
      </div>
      {menu && (
        <ContextMenu
          menu={menu}
          folders={allFolders}
          files={files}
          close={() => setMenu(null)}
          actions={{ onOpen, onNew, onTogglePin, onMove, onDelete, onDeleteFolder, startDraft, startRename }}
        />
      )}
    </aside>
  );
}

interface MenuActions {
  onOpen: (id: string) => void;
  onNew: (folder?: string) => void;
  onTogglePin: (id: string) => void;
  onMove: (id: string, folder: string) => void;
  onDelete: (id: string) => void;
  onDeleteFolder: (path: string) => void;
  startDraft: (parent: string) => void;
  startRename: (path: string) => void;
}

function ContextMenu({
  menu,
  folders,
  files,
  close,
  actions,
}: {
  menu: Menu;
  folders: string[];
  files: readonly LibraryNote[];
  close: () => void;
  actions: MenuActions;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: menu.x, top: menu.y });
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPos({
      left: Math.max(4, Math.min(menu.x, window.innerWidth - r.width - 4)),
      top: Math.max(4, Math.min(menu.y, window.innerHeight - r.height - 4)),
    });
    el.querySelector<HTMLElement>('button')?.focus();
  }, [menu]);
  const item = (label: string, run: () => void, danger = false) => (
    <button
      key={label}
      type="button"
      role="menuitem"
      className={`kavro-ctx-item${danger ? ' is-danger' : ''}`}
      onClick={() => {
        close();
        run();
      }}
    >
      {label}
    </button>
  );
  let items: ReactNode;
  if (menu.kind === 'note') {
    const note = files.find((f) => f.id === menu.id);
    const targets = [...(menu.folder ? [''] : []), ...folders.filter((p) => p !== menu.folder)];
    items = (
      <>
        {item('Open', () => actions.onOpen(menu.id))}
        {item(note?.pinned ? 'Unpin' : 'Pin to top', () => actions.onTogglePin(menu.id))}
        {item('New note', () => actions.onNew())}
        {targets.length > 0 && (
          <>
            <div className="kavro-menu-sep" role="separator" />
            <div className="kavro-ctx-label">Move to</div>
            <div className="kavro-ctx-scroll">
              {targets.map((t) => item(t || 'Root', () => actions.onMove(menu.id, t)))}
            </div>
          </>
        )}
        <div className="kavro-menu-sep" role="separator" />
        {item('Move to Trash', () => actions.onDelete(menu.id), true)}
      </>
    );
  } else if (menu.kind === 'folder') {
    items = (
      <>
        {item('New note here', () => actions.onNew(menu.path))}
        {item('New subfolder', () => actions.startDraft(menu.path))}
        {item('Rename', () => actions.startRename(menu.path))}
        <div className="kavro-menu-sep" role="separator" />
        {item('Delete folder', () => actions.onDeleteFolder(menu.path), true)}
      </>
    );
  } else {
    items = (
      <>
        {item('New note', () => actions.onNew())}
        {item('New folder', () => actions.startDraft(''))}
      </>
    );
  }
  return (
    <>
      <button
        type="button"
        className="kavro-ctx-catcher"
        aria-label="Close menu"
        onMouseDown={(e) => {
          e.preventDefault();
          close();
        }}
        onContextMenu={(e) => {
          e.preventDefault();
          close();
        }}
      />
      <div
        ref={ref}
        className="kavro-ctx"
        role="menu"
        style={pos}
        onContextMenu={(e) => e.preventDefault()}
        onKeyDown={(e) => {
          if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
          e.preventDefault();
          const items = [...(ref.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
          const i = items.indexOf(document.activeElement as HTMLElement);
          items[(i + (e.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length]?.focus();
        }}
      >
        {items}
      </div>
    </>
  );
}
