import { describe, expect, it, vi } from 'vitest';
import {
  acceptCompletion,
  autocompletion,
  CompletionContext,
  currentCompletions,
  startCompletion,
  type Completion,
  type CompletionResult,
} from '@codemirror/autocomplete';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { slashSource, SLASH_ENTRIES } from './slashCommands';
import { noteLinkSource, tagSource } from './noteCompletions';
import { stateOf, marked } from './testing';
import { collectTags } from '../views/text';

function ask(source: (c: CompletionContext) => unknown, input: string, explicit = false) {
  const state = stateOf(input);
  return source(new CompletionContext(state, state.selection.main.head, explicit)) as CompletionResult | null;
}

function choose(source: (c: CompletionContext) => unknown, input: string, label: string): string {
  const state = stateOf(input);
  const result = ask(source, input)!;
  const option = result.options.find((o) => o.label === label)!;
  const view = new EditorView({ state });
  const apply = option.apply as (v: EditorView, c: Completion, from: number, to: number) => void;
  apply(view, option, result.from, state.selection.main.head);
  const out = marked(view.state);
  view.destroy();
  return out;
}

describe('slash menu', () => {
  it.each([
    ['/|', 0],
    ['a\n/tab|', 2],
    ['/|rest', 0],
  ])('opens on %j at %i', (input, from) => {
    const r = ask(slashSource, input);
    expect(r?.from).toBe(from);
    expect(r?.filter).toBe(true);
    expect(r?.options.map((o) => o.label)).toEqual(SLASH_ENTRIES.map((e) => '/' + e.label));
  });

  it.each(['text /|', '/tab |', ' /|', 'x/|'])('offers nothing on %j', (input) => {
    expect(ask(slashSource, input)).toBeNull();
  });

  it.each([
    ['/Heading 1', 'intro\n/h|', 'intro\n# |'],
    ['/Code block', '/co|', '```\n|\n```'],
    ['/Math block', '/ma|', '$$\n|\n$$'],
    ['/Table', '/tab|', '|| Col | Col |\n| --- | --- |\n|  |  |\n'],
    ['/Divider', '/|', '---\n|'],
    ['/Callout', '/|', '> [!note] |'],
  ])('%s', (label, input, out) => {
    expect(choose(slashSource, input, label)).toBe(out);
  });

  it('writes the date and time at the moment of choosing', () => {
    expect(choose(slashSource, '/|', "/Today's date")).toMatch(/^\d{4}-\d\d-\d\d\|$/);
    expect(choose(slashSource, '/|', '/Current time')).toMatch(/^([01]\d|2[0-3]):[0-5]\d\|$/);
  });
});

describe('note links', () => {
  const names = () => ['Trip plan', 'Ideas'];
  it('offers every name right after "[["', () => {
    const r = ask(noteLinkSource(names), 'see [[|');
    expect(r?.from).toBe(6);
    expect(r?.options.map((o) => o.label)).toEqual(['Trip plan', 'Ideas']);
  });
  it.each(['[[done]] |', '[|', 'see [[a]|'])('offers nothing on %j', (input) => {
    expect(ask(noteLinkSource(names), input)).toBeNull();
  });
  it('completes with the closing brackets and the caret after them', () => {
    expect(choose(noteLinkSource(names), 'go [[Tri|', 'Trip plan')).toBe('go [[Trip plan]]|');
  });
  it('reads the names at the moment a completion starts', () => {
    const list = ['A'];
    const source = noteLinkSource(() => list);
    list.push('B');
    expect(ask(source, '[[|')?.options.map((o) => o.label)).toEqual(['A', 'B']);
  });
});

describe('tags', () => {
  const tags = () => ['todo', 'todo/work'];
  it.each([
    ['@t|', 1],
    ['a @todo/wo|', 3],
    ['x\t@ü|', 3],
  ])('offers tags on %j from %i', (input, from) => {
    expect(ask(tagSource(tags), input)?.from).toBe(from);
  });
  it.each(['word@word|', '@|', 'a @|', 'a @to do|'])('offers nothing on %j while typing', (input) => {
    expect(ask(tagSource(tags), input)).toBeNull();
  });
  it('"@" alone answers an explicit request', () => {
    expect(ask(tagSource(tags), 'a @|', true)?.options.map((o) => o.label)).toEqual(['todo', 'todo/work']);
  });

  it('Enter takes the best offer, not the half-typed tag the note itself now holds', async () => {
    const doc = 'plan @wo';
    const view: EditorView = new EditorView({
      state: EditorState.create({
        doc,
        selection: { anchor: doc.length },
        extensions: autocompletion({
          override: [tagSource(() => collectTags([view.state.doc.toString(), 'see @work']))],
        }),
      }),
    });
    // The library's clock, held still: the popup takes no Enter in its first moments.
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      startCompletion(view);
      await vi.waitFor(() => expect(currentCompletions(view.state).map((c) => c.label)).toEqual(['work']), {
        timeout: 10_000,
      });
      expect(acceptCompletion(view)).toBe(false);
      vi.setSystemTime(Date.now() + 120);
      expect(acceptCompletion(view)).toBe(true);
    } finally {
      vi.useRealTimers();
    }
    expect(view.state.doc.toString()).toBe('plan @work');
    view.destroy();
  });
});
