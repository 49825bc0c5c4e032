import { afterEach, describe, expect, it } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { ensureSyntaxTree } from '@codemirror/language';
import { spelling } from './spelling';

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

function editor(doc: string, on: boolean): EditorView {
  const view = new EditorView({
    state: EditorState.create({ doc, extensions: [markdown({ base: markdownLanguage }), spelling(on)] }),
    parent: document.body,
  });
  views.push(view);
  // The whole tree, however busy the machine: the plugin redraws when the tree changes.
  ensureSyntaxTree(view.state, view.state.doc.length, 60000);
  view.dispatch({});
  return view;
}

/** Each line's text, with what the browser may not check in [brackets]. */
function checked(view: EditorView): string[] {
  const unchecked = (n: Node) => {
    const el = n instanceof HTMLElement ? n : n.parentElement!;
    const off = el.closest('[spellcheck="false"]');
    return !!off && off !== view.contentDOM;
  };
  return [...view.contentDOM.querySelectorAll<HTMLElement>('.cm-line')].map((line) =>
    unchecked(line)
      ? `[${line.textContent}]`
      : [...line.childNodes].map((n) => (unchecked(n) ? `[${n.textContent}]` : n.textContent)).join(''),
  );
}

describe('spelling', () => {
  it('checks prose and leaves code blocks, inline code and addresses alone', () => {
    const view = editor('Teh prose\n```js\nconst lenght = 1;\n```\nRun `npm ci` at https://exmple.org now', true);
    expect(view.contentDOM.getAttribute('spellcheck')).toBe('true');
    expect(checked(view)).toEqual([
      'Teh prose',
      '[```js]',
      '[const lenght = 1;]',
      '[```]',
      'Run [`npm ci`] at [https://exmple.org] now',
    ]);
  });

  it('is off everywhere when the setting is off', () => {
    const view = editor('Teh prose', false);
    expect(view.contentDOM.getAttribute('spellcheck')).toBe('false');
  });
});
