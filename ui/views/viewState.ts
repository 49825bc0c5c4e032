// What the main view shows besides the note: the reading view, the writing modes and the one
// overlay that is open. A plain value changed by named steps, so the keys, the menu and the
// palette change it the same way.
import { updateRecent } from './palette';

/** The dialog or panel over the note; at most one is open, opening another takes its place. */
export type Overlay =
  | { kind: 'palette'; query: string }
  | { kind: 'setup'; welcome: boolean }
  | { kind: 'library' | 'ask' | 'history' | 'shortcuts' | 'ai-settings' | 'chat' | 'capture' };

export type OverlayKind = Overlay['kind'];

export type Mode = 'previewOn' | 'focusModeOn' | 'typewriterOn';

export interface ViewState {
  previewOn: boolean;
  focusModeOn: boolean;
  typewriterOn: boolean;
  overlay: Overlay | null;
  nudgeShown: boolean;
  /** Each increase asks the tab bar to rename the active tab. */
  renameSignal: number;
  /** Command ids run from the palette, newest first. */
  recent: string[];
}

export const initialViewState: ViewState = {
  previewOn: false,
  focusModeOn: false,
  typewriterOn: false,
  overlay: null,
  nudgeShown: false,
  renameSignal: 0,
  recent: [],
};

export type ViewChange =
  | { type: 'mode'; mode: Mode; on?: boolean }
  | { type: 'open'; overlay: Overlay }
  /** Opens the overlay, or closes it when it is the one open. */
  | { type: 'toggle'; overlay: Overlay }
  /** Closes the overlay of that kind (any, without one); another open in its place stays. */
  | { type: 'close'; kind?: OverlayKind }
  | { type: 'nudge'; shown: boolean }
  | { type: 'rename' }
  | { type: 'ran'; id: string };

export function viewReducer(s: ViewState, c: ViewChange): ViewState {
  switch (c.type) {
    case 'mode':
      return { ...s, [c.mode]: c.on ?? !s[c.mode] };
    case 'open':
      return { ...s, overlay: c.overlay };
    case 'toggle':
      return { ...s, overlay: s.overlay?.kind === c.overlay.kind ? null : c.overlay };
    case 'close':
      return s.overlay && (!c.kind || s.overlay.kind === c.kind) ? { ...s, overlay: null } : s;
    case 'nudge':
      return s.nudgeShown === c.shown ? s : { ...s, nudgeShown: c.shown };
    case 'rename':
      return { ...s, renameSignal: s.renameSignal + 1 };
    case 'ran': {
      const recent = updateRecent(s.recent, c.id);
      return recent === s.recent ? s : { ...s, recent };
    }
  }
}

/** The overlays the home view has; asking for another there opens nothing. */
export const HOME_OVERLAYS: ReadonlySet<OverlayKind> = new Set(['palette', 'ai-settings', 'shortcuts', 'setup']);

/** While one of these is open the header stays shown. */
export const HEADER_HOLDING_OVERLAYS: ReadonlySet<OverlayKind> = new Set([
  'palette',
  'library',
  'ask',
  'history',
  'shortcuts',
  'ai-settings',
  'chat',
]);

export const isOpen = (s: ViewState, kind: OverlayKind) => s.overlay?.kind === kind;
