// Where a share link points. In a browser that is the page itself; the desktop app's page
// (kavro://) opens nowhere else, so its links point at the browser build's public address,
// a build setting. Without one, no link is made: a link nobody can open is worse than none.

/** Public address of the browser build's app page ("https://…/app/"); empty when the build names none. */
export const SHARE_BASE: string = import.meta.env?.VITE_KAVRO_SHARE_BASE ?? '';

export const SHARE_NEEDS_ADDRESS =
  'Share links open Kavro on the web, and this build names no web address for it, so a link made here would open for nobody. Export the note as a self-contained HTML page instead?';

const isWebAddress = (href: string) => {
  try {
    return /^https?:$/.test(new URL(href).protocol);
  } catch {
    return false;
  }
};

/** The address a share link is built on, or null when there is none anyone else could open. */
export function shareLinkBase(pageHref: string, base: string = SHARE_BASE): string | null {
  if (isWebAddress(pageHref)) return pageHref;
  return isWebAddress(base) ? base : null;
}
