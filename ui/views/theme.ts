export type Theme = 'light' | 'dark' | 'system';
export type DirMode = 'auto' | 'ltr' | 'rtl';

const THEME_KEY = 'kavro.theme';
const DARK_QUERY = '(prefers-color-scheme: dark)';

/** The next theme in the cycle light → dark → system → light. */
export function nextTheme(theme: Theme): Theme {
  return theme === 'light' ? 'dark' : theme === 'dark' ? 'system' : 'light';
}

/** The next direction mode in the cycle auto → ltr → rtl → auto. */
export function nextDir(dir: DirMode): DirMode {
  return dir === 'auto' ? 'ltr' : dir === 'ltr' ? 'rtl' : 'auto';
}

function darkQuery(): MediaQueryList | null {
  try {
    return typeof matchMedia === 'function' ? matchMedia(DARK_QUERY) : null;
  } catch {
    return null;
  }
}

/** "light" or "dark": "system" follows the colour-scheme preference, light when it cannot be read. */
export function effectiveTheme(theme: Theme, prefersDark = darkQuery()?.matches ?? false): 'light' | 'dark' {
  if (theme === 'system') return prefersDark ? 'dark' : 'light';
  return theme;
}

/**
 * Sets the root's "dark" class for the theme and mirrors the theme into localStorage for the
 * pre-paint script. For "system" it keeps following the preference; the returned function stops that.
 */
export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): () => void {
  const set = () => root.classList.toggle('dark', effectiveTheme(theme) === 'dark');
  set();
  try {
    localStorage.setItem(THEME_KEY, theme);
  } catch {
    /* no storage: the pre-paint script falls back to system */
  }
  if (theme !== 'system') return () => {};
  const mq = darkQuery();
  if (!mq) return () => {};
  mq.addEventListener('change', set);
  return () => mq.removeEventListener('change', set);
}

export const themeNames: Record<Theme, string> = { light: 'Light', dark: 'Dark', system: 'System' };
