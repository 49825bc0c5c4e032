import { describe, expect, it } from 'vitest';
import { EditorState } from '@codemirror/state';
import { Language, LanguageSupport, syntaxTree, ensureSyntaxTree } from '@codemirror/language';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { Parser, type PartialParse } from '@lezer/common';
import { guardedLanguage } from './guardedLanguage';

/** A parser that fails the way a stack overflow does, counting how often it is started. */
class FailingParser extends Parser {
  starts = 0;
  createParse(): PartialParse {
    this.starts++;
    return {
      parsedPos: 0,
      stoppedAt: null,
      stopAt() {},
      advance: () => {
        throw new RangeError('Maximum call stack size exceeded');
      },
    };
  }
}

describe('guardedLanguage', () => {
  it('keeps a note whose parse throws as one flat node, says so once, and does not parse it again', () => {
    const base = markdown({ base: markdownLanguage });
    const failing = new FailingParser();
    const broken = new LanguageSupport(new Language(base.language.data, failing, [], 'markdown'), base.support);
    const heard: boolean[] = [];
    const state = EditorState.create({
      doc: '# Heading\n\ntext',
      extensions: guardedLanguage(broken, (ok) => heard.push(ok)),
    });
    const tree = ensureSyntaxTree(state, state.doc.length, 1000)!;
    expect(tree.length).toBe(state.doc.length);
    expect(tree.topNode.firstChild).toBeNull();
    const next = state.update({ changes: { from: 0, insert: 'more ' } }).state;
    ensureSyntaxTree(next, next.doc.length, 1000);
    expect(heard).toEqual([false]);
    expect(failing.starts).toBe(1);
  });

  it('leaves a note that parses as it was', () => {
    const heard: boolean[] = [];
    const state = EditorState.create({
      doc: '# Heading',
      extensions: guardedLanguage(markdown({ base: markdownLanguage }), (ok) => heard.push(ok)),
    });
    ensureSyntaxTree(state, state.doc.length, 1000);
    expect(syntaxTree(state).topNode.firstChild?.name).toBe('ATXHeading1');
    expect(heard).toContain(true);
  });
});
