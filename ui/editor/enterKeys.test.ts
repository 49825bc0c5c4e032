import { describe, expect, it, vi } from 'vitest';
import { EditorState, type Transaction } from '@codemirror/state';
import { EditorView, runScopeHandlers } from '@codemirror/view';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { closeCodeBlock, leaveQuote } from './enterKeys';
import { noteEditorExtensions } from './noteExtensions';
import { newEditorSlots } from './noteDisplay';
import { marked, parsed, stateOf } from './testing';

// jsdom measures no layout; CodeMirror asks ranges for rectangles when it draws.
const noRects = () =>
  ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] }) as unknown as DOMRectList;
Range.prototype.getClientRects ??= noRects;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

const md = markdown({ base: markdownLanguage });
const enter = (command: (s: EditorState) => Transaction | null) => (input: string) => {
  const tr = command(parsed(stateOf(input, md)));
  return tr ? marked(tr.state) : null;
};

describe('Enter on a code block’s closing fence', () => {
  it.each([
    [
      'the inner indentation leaves the fence and the next line',
      '```python\nif x:\n  y()\n  ```|',
      '```python\nif x:\n  y()\n```\n|',
    ],
    [
      'a fence pushed past closing is moved back',
      '```py\nclass A:\n  def f():\n    ```|',
      '```py\nclass A:\n  def f():\n```\n|',
    ],
    ['the block’s own indentation is kept', 'text\n  ```\n  a\n  ```|', 'text\n  ```\n  a\n  ```\n  |'],
    [
      'inside a list item, the item’s indentation',
      '- a\n  ```\n      b\n      ```|',
      '- a\n  ```\n      b\n  ```\n  |',
    ],
    ['tildes close tildes', '~~~\n  a\n  ~~~~|', '~~~\n  a\n~~~~\n|'],
    ['a blank line below a block', '```\n  a\n```\n  |', '```\n  a\n```\n\n|'],
  ])('%s', (_what, input, out) => {
    expect(enter(closeCodeBlock)(input)).toBe(out);
  });

  it.each([
    ['the opening fence', '  ```|'],
    ['a shorter fence inside the block', '````\n  ```|'],
    ['backticks inside a tilde block', '~~~\n  ```|'],
    ['the caret before the fence’s end', '```\na\n`|``'],
    ['a line of text after a block', '```\na\n```\ntext|'],
    ['a fence inside a quote', '> ```\n> a\n> ```|'],
  ])('leaves %s to the usual Enter', (_what, input) => {
    expect(enter(closeCodeBlock)(input)).toBeNull();
  });

  it('typing two Python blocks line by line leaves no indentation outside them', async () => {
    const view = new EditorView({
      state: EditorState.create({ extensions: noteEditorExtensions({ dir: 'auto' }, newEditorSlots()) }),
    });
    const type = (text: string) => {
      for (const ch of text) {
        if (ch === '\n') {
          expect(runScopeHandlers(view, new KeyboardEvent('keydown', { key: 'Enter' }), 'editor')).toBe(true);
          continue;
        }
        const at = view.state.selection.main.head;
        view.dispatch({ changes: { from: at, insert: ch }, selection: { anchor: at + 1 }, userEvent: 'input.type' });
      }
    };
    type('```python\ndef f(x):');
    // The fence's language loads on demand: Enter until its indentation is in effect.
    await vi.waitFor(
      () => {
        parsed(view.state);
        type('\n');
        if (/\n {2,}$/.test(view.state.doc.toString())) return;
        view.dispatch({ changes: { from: view.state.doc.length - 1, to: view.state.doc.length } });
        throw new Error('the fence’s language is not in yet');
      },
      { timeout: 30_000, interval: 20 },
    );
    type('return x\n```\nafter\n\n```python\nif x:\ny()\n```\nend');
    const doc = view.state.doc.toString();
    expect(doc).toMatch(/def f\(x\):\n {2,}return x\n```\nafter\n\n```python\nif x:\n {2,}y\(\)\n```\nend$/);
    view.destroy();
  });
});

describe('Enter on an empty quote line', () => {
  it.each([
    ['> a\n> |', '> a\n\n|'],
    ['> [!note] Title\n>|', '> [!note] Title\n\n|'],
    ['> > a\n> > |', '> > a\n>\n> |'],
    ['text\n\n> |', 'text\n\n\n|'],
  ])('%j ends one level of quoting', (input, out) => {
    expect(enter(leaveQuote)(input)).toBe(out);
  });

  it.each(['> a|', '> - |', '```\n> |\n```', '> |a'])('%j is left to the usual Enter', (input) => {
    expect(enter(leaveQuote)(input)).toBeNull();
  });
});
