import { describe, expect, it } from 'vitest';
import { EditorState } from '@codemirror/state';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { EditorView } from '@codemirror/view';
import { buildPreview, findBlockSpans, livePreview } from './livePreview';
import { parsed, stateOf } from './testing';

/** Lists what the preview does to a marked document ("|" is the caret), one entry per decoration. */
function preview(input: string): string[] {
  const state = parsed(stateOf(input, markdown({ base: markdownLanguage })));
  const { all } = buildPreview(state, [{ from: 0, to: state.doc.length }]);
  const out: [number, string][] = [];
  const push = (from: number, s: string) => out.push([from, s]);
  all.between(0, state.doc.length, (from, to, deco) => {
    const text = JSON.stringify(state.sliceDoc(from, to));
    const spec = deco.spec as { class?: string; widget?: { constructor: { name: string } } & Record<string, unknown> };
    if (spec.widget) {
      const { constructor, ...fields } = spec.widget;
      push(from, `${spec.widget.constructor.name} ${text} ${JSON.stringify(fields)}`);
    } else if (from === to) push(from, `line ${state.doc.lineAt(from).number} ${spec.class}`);
    else if (spec.class) push(from, `${spec.class} ${text}`);
    else push(from, `hide ${text}`);
  });
  return out.sort((a, b) => a[0] - b[0] || (a[1] < b[1] ? -1 : 1)).map(([, s]) => s);
}

describe('live preview', () => {
  it('dims heading hashes on the caret line and hides them elsewhere', () => {
    expect(preview('# Ti|tle\nnext')).toEqual(['kavro-syntax "#"', 'line 1 kavro-h1']);
    expect(preview('# Title\nne|xt')).toEqual(['hide "# "', 'line 1 kavro-h1']);
    expect(preview('###   Deep\n|')).toEqual(['hide "###   "', 'line 1 kavro-h3']);
    expect(preview('  ## Indented\n|')).toEqual(['hide "  ## "', 'line 1 kavro-h2']);
  });

  it('hides emphasis markers away from the caret and dims them when touched', () => {
    expect(preview('a **bold** b|')).toEqual(['hide "**"', 'kavro-strong "**bold**"', 'hide "**"']);
    expect(preview('a |**bold** b')).toEqual(['kavro-strong "**bold**"', 'kavro-syntax "**"', 'kavro-syntax "**"']);
    expect(preview('~~x~~ `c`|')).toEqual([
      'hide "~~"',
      'kavro-strike "~~x~~"',
      'hide "~~"',
      'kavro-code "`c`"',
      'kavro-syntax "`"',
      'kavro-syntax "`"',
    ]);
  });

  it('leaves only the text of a link while the caret is elsewhere', () => {
    expect(preview('[site](https://x.org) |')).toEqual([
      'hide "["',
      'kavro-link "[site](https://x.org)"',
      'hide "]"',
      'hide "("',
      'hide "https://x.org"',
      'hide ")"',
    ]);
  });

  it('keeps bare addresses visible', () => {
    expect(preview('go to https://x.org now\n|')).toEqual([]);
  });

  it('draws task boxes and hides the list marker before them', () => {
    expect(preview('- [ ] buy milk\n- [X] done\n|')).toEqual([
      'hide "- "',
      'TaskWidget "[ ]" {"checked":false,"pos":2}',
      'hide "- "',
      'TaskWidget "[X]" {"checked":true,"pos":17}',
    ]);
  });

  it('gives every line of a callout its classes', () => {
    expect(preview('> [!WARNING] Careful\n> more\n\n|')).toEqual([
      'line 1 kavro-quote-line kavro-callout-line kavro-callout-warning',
      'line 2 kavro-quote-line kavro-callout-line kavro-callout-warning',
    ]);
    expect(preview('> plain\n|')).toEqual(['line 1 kavro-quote-line']);
  });

  it('styles frontmatter only when it is closed', () => {
    expect(preview('---\ntitle: x\n---\nbody|')).toEqual([
      'line 1 kavro-frontmatter',
      'line 2 kavro-frontmatter',
      'line 3 kavro-frontmatter',
    ]);
    expect(preview('---\ntitle: x\n|')).toEqual(['RuleWidget "---" {}']);
  });

  it('styles a wiki link as one unit with no link styling inside', () => {
    expect(preview('[[Trip plan]] |')).toEqual(['kavro-wikilink "[[Trip plan]]"']);
  });

  it('marks tags only after a line start or white space', () => {
    expect(preview('abc@def |')).toEqual([]);
    expect(preview('a @todo/work-1 b\n@ü|')).toEqual(['kavro-tag "@todo/work-1"', 'kavro-tag "@ü"']);
  });

  it('replaces math away from the caret', () => {
    expect(preview('Price $5 and $10\n|')).toEqual(['MathWidget "$5 and $" {"tex":"5 and","display":false}']);
    expect(preview('Price $5 and| $10')).toEqual([]);
    expect(preview('$$ x^2 $$\n|')).toEqual(['MathWidget "$$ x^2 $$" {"tex":"x^2","display":true}']);
  });

  it('leaves dollar signs in code alone', () => {
    expect(preview('```sh\necho $A $B\n```\n`$x$` and\n\n    $$ y $$\n|').filter((d) => d.startsWith('Math'))).toEqual(
      [],
    );
  });

  it('replaces images and rules only while their line is untouched', () => {
    expect(preview('![cat](kavro:img_1)\n\n---\n|')).toEqual([
      'ImageWidget "![cat](kavro:img_1)" {"src":"kavro:img_1","alt":"cat"}',
      'RuleWidget "---" {}',
    ]);
    expect(preview('![cat](kavro:img_1)|')).toEqual([]);
  });

  it('tints fenced code lines and hides the fences away from the block', () => {
    expect(preview('```js\nx\n```\n|')).toEqual([
      'hide "```"',
      'line 1 kavro-code-line',
      'line 2 kavro-code-line',
      'hide "```"',
      'line 3 kavro-code-line',
    ]);
  });
});

describe('block spans', () => {
  it('are not taken from code blocks', () => {
    const state = parsed(
      EditorState.create({ doc: '```\n$$\nx\n$$\n```', extensions: markdown({ base: markdownLanguage }) }),
    );
    expect(findBlockSpans(state)).toEqual([]);
  });

  it('finds display math and images that cover whole lines across line breaks', () => {
    const state = EditorState.create({ doc: 'a\n$$\nE=mc^2\n$$\nb $$\nx$$\n![two\nlines](u.png)\n![one](u.png)' });
    expect(findBlockSpans(state).map((s) => [state.sliceDoc(s.from, s.to), s.widget.constructor.name])).toEqual([
      ['$$\nE=mc^2\n$$', 'MathWidget'],
      ['![two\nlines](u.png)', 'ImageWidget'],
    ]);
  });
});

describe('rebuilding', () => {
  const hiddenMarkers = (view: EditorView) => view.contentDOM.querySelector('.kavro-strong')?.textContent;

  it.each([
    [1_000, '**bold**'],
    [130_000, 'bold'], // a caret move alone does not re-reveal markup in a long note
  ])('a caret move onto "**bold**" in a %i-character note shows %j', (length, shown) => {
    const doc = '**bold** x\n' + 'filler line\n'.repeat(Math.ceil(length / 12));
    const view = new EditorView({
      state: EditorState.create({
        doc,
        selection: { anchor: 10 },
        extensions: [markdown({ base: markdownLanguage }), livePreview()],
      }),
    });
    parsed(view.state, 20);
    view.dispatch({ selection: { anchor: 11 + 12 } }); // settle after the parse
    expect(hiddenMarkers(view)).toBe('bold');
    view.dispatch({ selection: { anchor: 0 } });
    expect(hiddenMarkers(view)).toBe(shown);
    view.dispatch({ changes: { from: doc.length, insert: '.' } });
    expect(hiddenMarkers(view)).toBe('**bold**');
    view.destroy();
  });
});

describe('multi-line math while typing', () => {
  it('follows plain typing around it, rereads its TeX when typed into, and re-pairs on a new "$$"', () => {
    const doc = 'a\n$$\nx\n$$\nb';
    const view = new EditorView({
      state: EditorState.create({
        doc,
        selection: { anchor: doc.length },
        extensions: [markdown({ base: markdownLanguage }), livePreview()],
      }),
    });
    const blocks = () => [...view.contentDOM.querySelectorAll('.kavro-math-block')].map((b) => b.textContent);
    expect(blocks()).toEqual(['x']);
    const lines = () => [...view.contentDOM.querySelectorAll('.cm-line')].map((l) => l.textContent);
    view.dispatch({ changes: { from: 0, insert: 'zz' } });
    expect(blocks()).toEqual(['x']);
    expect(lines()).toEqual(['zza', 'b']);
    view.dispatch({ changes: { from: view.state.doc.toString().indexOf('x'), insert: 'y' } });
    expect(blocks()).toEqual(['yx']);
    view.dispatch({ changes: { from: 0, insert: '$$' } });
    expect(view.state.doc.line(1).text).toBe('$$zza');
    expect(blocks()).toEqual(['zza']);
    view.destroy();
  });

  it('turns one-line math into a block when a line break is typed inside it, and back', () => {
    const doc = 'a\n$$x$$\nb b';
    const view = new EditorView({
      state: EditorState.create({
        doc,
        selection: { anchor: doc.length },
        extensions: [markdown({ base: markdownLanguage }), livePreview()],
      }),
    });
    // Blocks over whole lines stand between the lines; one-line math is drawn inside its line.
    const blocks = () => [...view.contentDOM.querySelectorAll(':scope > .kavro-math-block')].map((b) => b.textContent);
    expect(blocks()).toEqual([]);
    expect(view.contentDOM.querySelector('.cm-line .kavro-math-block')?.textContent).toBe('x');
    view.dispatch({ changes: { from: 5, insert: '\n' } });
    expect(blocks()).toEqual(['x']);
    view.dispatch({ changes: { from: view.state.doc.length - 1, insert: ' \n' } });
    expect(blocks()).toEqual(['x']);
    view.dispatch({ changes: { from: 5, to: 6 } });
    expect(blocks()).toEqual([]);
    view.destroy();
  });
});
