import { describe, expect, it } from 'vitest';
import { linkAction } from './linkAction';

describe('linkAction', () => {
  const desktop = 'kavro://localhost/app/';
  const web = 'http://127.0.0.1:5173/app/';
  it.each([
    [desktop, '/app/assets/', { kind: 'refuse' }],
    [desktop, 'no-such-page', { kind: 'refuse' }],
    [desktop, 'kavro://localhost/app/icon.svg', { kind: 'refuse' }],
    [desktop, '?#s=u.abc', { kind: 'share', hash: '#s=u.abc' }],
    [desktop, '#s=k.abc', { kind: 'share', hash: '#s=k.abc' }],
    [desktop, '#notes', { kind: 'scroll' }],
    [desktop, '?x=1', { kind: 'refuse' }],
    [desktop, 'https://example.com/docs', { kind: 'outside', url: 'https://example.com/docs' }],
    [desktop, 'mailto:ana@example.com', { kind: 'outside', url: 'mailto:ana@example.com' }],
    [desktop, 'file:///etc/passwd', { kind: 'refuse' }],
    [desktop, 'javascript:alert(1)', { kind: 'refuse' }],
    [web, '/app/', { kind: 'refuse' }],
    [web, 'http://127.0.0.1:5173/app/#s=u.x', { kind: 'share', hash: '#s=u.x' }],
    [web, 'http://127.0.0.1:5173/elsewhere', { kind: 'refuse' }],
    [web, 'https://127.0.0.1:5173/app/', { kind: 'outside', url: 'https://127.0.0.1:5173/app/' }],
  ])('on %s, %s → %o', (page, href, action) => {
    expect(linkAction(href, page)).toEqual(action);
  });
});
