/**
 * What a click on a link in the reading view does. The page never leaves the app: a jump to
 * a heading scrolls, a share link is offered as a note, a web or mail address opens outside
 * (a new tab in the browser, the default browser in the desktop app), and any other address
 * of the app itself is refused, since it would strand the window on a bare page.
 */
export type LinkAction =
  { kind: 'scroll' } | { kind: 'share'; hash: string } | { kind: 'outside'; url: string } | { kind: 'refuse' };

export function linkAction(href: string, pageHref: string): LinkAction {
  let url: URL;
  let page: URL;
  try {
    page = new URL(pageHref);
    url = new URL(href, page);
  } catch {
    return { kind: 'refuse' };
  }
  if (url.protocol === 'mailto:') return { kind: 'outside', url: url.href };
  if (url.protocol === 'http:' || url.protocol === 'https:') {
    if (url.origin !== page.origin) return { kind: 'outside', url: url.href };
  } else if (url.protocol !== page.protocol) {
    return { kind: 'refuse' };
  }
  if (url.host !== page.host || url.pathname !== page.pathname) return { kind: 'refuse' };
  if (url.hash.startsWith('#s=')) return { kind: 'share', hash: url.hash };
  return url.search === page.search && url.hash ? { kind: 'scroll' } : { kind: 'refuse' };
}
