import { describe, expect, it } from 'vitest';
import { PLAIN_TEXT_NOTICE, renderMarkdown, rewriteCallouts } from './renderMarkdown';
import { diagramErrorMessage } from './renderDiagram';

function dom(html: string): HTMLElement {
  const el = document.createElement('div');
  el.innerHTML = html;
  return el;
}

describe('renderMarkdown', () => {
  it('typesets display and inline math', async () => {
    const el = dom(await renderMarkdown('$$E=mc^2$$\n\n$a$ and $b$, $$\\sum_i\nx_i$$ inline\n\n$$\nf(x)\n\n= y\n$$'));
    expect(el.querySelectorAll('.katex-display').length).toBe(3);
    expect(el.querySelectorAll('.katex').length).toBe(5);
  });

  it.each([
    ['a code span', 'Run `echo "$HOME and $PATH"` now'],
    ['a fenced block', '```sh\necho "$HOME and $PATH"\n```'],
    ['an indented block', '    echo "$HOME and $PATH"'],
    ['prices in prose', 'It costs $5 and $10, or $ 3 $ at most.'],
    ['a closing dollar before a digit', 'from $x$5 on'],
    ['an escaped dollar', 'a \\$x$ b'],
  ])('leaves dollars as they are in %s', async (_what, md) => {
    const el = dom(await renderMarkdown(md));
    expect(el.querySelector('.katex')).toBeNull();
    expect(el.textContent).toContain('$');
  });

  it('reads $$x$ as a literal dollar and the formula x', async () => {
    const el = dom(await renderMarkdown('$$x$'));
    expect(el.querySelector('p')!.firstChild!.textContent).toBe('$');
    expect(el.querySelectorAll('.katex').length).toBe(1);
  });

  it('drops a placeholder with no slot, and one placed inside an attribute', async () => {
    const html = await renderMarkdown('a %%KAVROMATH7%% b $y$ [link](http://x "%%KAVROMATH0%%")');
    expect(html).not.toContain('KAVROMATH');
    const link = dom(html).querySelector('a')!;
    expect(link.getAttribute('title')).toBe('');
    expect(link.attributes.length).toBe(2);
  });

  it('turns a [!type] quote into a callout', async () => {
    const el = dom(await renderMarkdown('> [!note]\n> Body\n\n> [!tip] Remember\n> the milk'));
    const [note, tip] = Array.from(el.querySelectorAll('blockquote'));
    expect(note.className).toBe('kavro-callout kavro-callout-note');
    expect(note.querySelector('.kavro-callout-title')!.textContent).toBe('note');
    expect(note.textContent).toContain('Body');
    expect(tip.querySelector('.kavro-callout-title')!.textContent).toBe('Remember');
    expect(tip.textContent).toContain('the milk');
  });

  it('marks only exact "mermaid" fences as diagrams', async () => {
    const el = dom(await renderMarkdown('```mermaid extra\ngraph TD; A-->B\n```\n\n```Mermaid\nx\n```'));
    expect(el.querySelectorAll('pre.kavro-mermaid').length).toBe(1);
    expect(el.querySelector('pre.kavro-mermaid')!.textContent).toContain('A-->B');
    expect(el.querySelector('code.language-Mermaid')).not.toBeNull();
  });

  it('keeps line breaks, class, target, rel and kavro: images; removes scripts and handlers', async () => {
    const html = await renderMarkdown(
      'one\ntwo\n\n<a href="https://x" target="_blank" rel="noopener" class="c" onclick="alert(1)">x</a>' +
        '<script>alert(1)</script><img src="kavro:img_1" onerror="alert(2)"><img src="javascript:alert(3)">',
    );
    const el = dom(html);
    expect(el.querySelector('br')).not.toBeNull();
    const a = el.querySelector('a')!;
    expect([
      a.getAttribute('target'),
      a.getAttribute('rel'),
      a.getAttribute('class'),
      a.getAttribute('onclick'),
    ]).toEqual(['_blank', 'noopener', 'c', null]);
    expect(el.querySelector('script')).toBeNull();
    const [ref, bad] = Array.from(el.querySelectorAll('img'));
    expect(ref.getAttribute('src')).toBe('kavro:img_1');
    expect(ref.getAttribute('onerror')).toBeNull();
    expect(bad.getAttribute('src')).toBeNull();
  });
});

describe('what a note cannot bring into the page', () => {
  // A <style> after any text once survived and read the page's fields with attribute selectors.
  it.each([
    [
      'a style element after text',
      'Hello\n\n<style>body:has([type=password]) { background: url(https://x.example/k) }</style>',
    ],
    ['a style element first', '<style>header { display: none }</style>\n\ntext'],
    ['a style element inside svg', '<svg><style>*{display:none}</style></svg>'],
    ['a style attribute', '<p style="position:fixed;inset:0">Paste your API key</p>'],
    ['a style attribute on a link', '<a href="https://x" style="background:url(https://x.example/p)">x</a>'],
  ])('drops %s', async (_label, markdown) => {
    const el = dom(await renderMarkdown(markdown));
    expect(el.querySelector('style')).toBeNull();
    expect(el.querySelector('[style]')).toBeNull();
  });
});

describe('a note that breaks the renderer', () => {
  // The 20,000-star note is slow to fail in marked; the browser tests open it in the reading view.
  it.each([['3,000 nested quotes', '>'.repeat(3000) + ' deep <b>bold</b>']])(
    'comes back as plain text under a notice: %s',
    async (_label, markdown) => {
      const el = dom(await renderMarkdown(markdown));
      expect(el.querySelector('.kavro-render-notice')?.textContent).toBe(PLAIN_TEXT_NOTICE);
      expect(el.querySelector('pre.kavro-plain-text')?.textContent).toBe(markdown);
      expect(el.querySelector('b')).toBeNull();
    },
    60_000,
  );
});

describe('rewriteCallouts', () => {
  it('lower-cases the type and trims the title', () => {
    expect(rewriteCallouts('<blockquote>\n<p>[!WARNING]  Careful <br>text</p>')).toBe(
      '<blockquote class="kavro-callout kavro-callout-warning"><p class="kavro-callout-title">Careful</p><p>text</p>',
    );
  });
});

describe('diagramErrorMessage', () => {
  const source = 'graph TD\n\n  B -- C\n  C --> D\n';
  it.each([
    [
      'a parser error names the line and its text',
      new Error("Parse error on line 3:\n...B -- C\n-----^\nExpecting 'SPACE', got 'MINUS'"),
      'This diagram has an error on line 3: “B -- C”',
    ],
    [
      'an error past the end is on the last line',
      new Error("Parse error on line 6:\n...\nExpecting 'LINK', got '1'"),
      'This diagram has an error on line 4: “C --> D”',
    ],
    [
      'a line without text is named alone',
      new Error('Lexer error on line 2, column 1'),
      'This diagram has an error on line 2.',
    ],
    [
      'no diagram kind',
      new Error('No diagram type detected matching given configuration for text: x'),
      'This diagram has an error: its first line names no kind of diagram (such as “graph TD”).',
    ],
    ['other failures give their first line', 'Diagram too large\nmore', 'This diagram has an error: Diagram too large'],
    ['a failure without words', {}, 'This diagram has an error.'],
  ])('%s', (_what, error, message) => {
    expect(diagramErrorMessage(error, source)).toBe(message);
  });
});
