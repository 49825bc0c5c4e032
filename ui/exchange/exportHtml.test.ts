import { describe, expect, it } from 'vitest';
import { htmlPage, renderForExport } from './exportHtml';
import { inlineKatexFonts } from './katexCss';

const drawn = async (source: string) => `<svg data-source="${source.trim()}"></svg>`;

describe('HTML export', () => {
  it('draws diagrams at export and gives each block and list item its own direction', async () => {
    const html = await renderForExport(
      'مرحبا بالعالم\n\n- one\n- اثنان\n\n> quoted\n\n```mermaid\ngraph TD; A-->B\n```\n',
      'auto',
      drawn,
    );
    const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
    expect(doc.querySelector('pre.kavro-mermaid, pre.mermaid')).toBeNull();
    expect(doc.querySelector('.kavro-diagram svg')?.getAttribute('data-source')).toBe('graph TD; A-->B');
    expect(doc.querySelector('p')?.getAttribute('dir')).toBe('auto');
    expect([...doc.querySelectorAll('li')].map((li) => li.getAttribute('dir'))).toEqual(['auto', 'auto']);
    expect(doc.querySelector('blockquote > p')?.getAttribute('dir')).toBe('auto');

    const fixed = await renderForExport('one\n\n- two', 'rtl', drawn);
    expect(fixed).toContain('<p dir="rtl">one</p>');
    expect(fixed).toContain('<li dir="rtl">two</li>');
  });

  it('is a page that loads nothing and keeps the light palette', () => {
    const page = htmlPage('A & B', '<p>x</p>', '.katex{font:1em KaTeX_Main}');
    expect(page).not.toMatch(/https?:|<script|<link/);
    expect(page).not.toContain('prefers-color-scheme');
    expect(page).toContain(':root{color-scheme:light}');
    expect(page).toContain('<style>\n.katex{font:1em KaTeX_Main}\n</style>');
    expect(page).toContain('<title>A &#38; B</title>');
    expect(htmlPage('n', '<p>x</p>').match(/<style>/g)).toHaveLength(1);
  });

  it('puts KaTeX’s fonts into its stylesheet, the WOFF2 form only', () => {
    const css =
      '@font-face{font-family:KaTeX_Main;src:url(fonts/KaTeX_Main-Regular.woff2) format("woff2"),url(fonts/KaTeX_Main-Regular.woff) format("woff"),url(fonts/KaTeX_Main-Regular.ttf) format("truetype");font-weight:400}' +
      '@font-face{font-family:KaTeX_X;src:url(fonts/KaTeX_X.woff2) format("woff2")}';
    const fonts: Record<string, string> = { 'KaTeX_Main-Regular.woff2': 'data:font/woff2;base64,AAAA' };
    expect(inlineKatexFonts(css, (f) => fonts[f])).toBe(
      '@font-face{font-family:KaTeX_Main;src:url(data:font/woff2;base64,AAAA) format("woff2");font-weight:400}' +
        '@font-face{font-family:KaTeX_X;src:url(fonts/KaTeX_X.woff2) format("woff2")}',
    );
  });
});
