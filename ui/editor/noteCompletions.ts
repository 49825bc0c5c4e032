import type { CompletionContext, CompletionResult, CompletionSource } from '@codemirror/autocomplete';
import type { EditorView } from '@codemirror/view';
import { completionOrder } from './slashCommands';

/** `[[` completion: every note name, accepted as "name]]" with the caret after it. */
export function noteLinkSource(getNames: () => readonly string[]): CompletionSource {
  return (ctx: CompletionContext): CompletionResult | null => {
    const line = ctx.state.doc.lineAt(ctx.pos);
    const m = /\[\[([^\]]*)$/.exec(ctx.state.sliceDoc(line.from, ctx.pos));
    if (!m) return null;
    return {
      from: ctx.pos - m[1].length,
      filter: true,
      options: getNames().map((name, i) => ({
        label: name,
        sortText: completionOrder(i),
        apply: (view: EditorView, _c: unknown, from: number, to: number) => {
          const insert = name + ']]';
          view.dispatch({
            changes: { from, to, insert },
            selection: { anchor: from + insert.length },
            userEvent: 'input.complete',
          });
        },
      })),
    };
  };
}

/** `@` completion: every tag after an "@" at a line start or after white space. */
export function tagSource(getTags: () => readonly string[]): CompletionSource {
  return (ctx: CompletionContext): CompletionResult | null => {
    const line = ctx.state.doc.lineAt(ctx.pos);
    const m = /(?:^|\s)@([\p{L}\d_/-]*)$/u.exec(ctx.state.sliceDoc(line.from, ctx.pos));
    if (!m) return null;
    if (!m[1] && !ctx.explicit) return null;
    // The half-typed tag is itself among the note's tags; offered, it would rank first and
    // Enter would keep it as typed.
    const options = getTags()
      .filter((tag) => tag !== m[1])
      .map((tag) => ({ label: tag }));
    return { from: ctx.pos - m[1].length, filter: true, options };
  };
}
