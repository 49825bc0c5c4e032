// A language whose parser never throws. Whatever fails inside a parser (a note nested deep
// enough to exhaust the stack), the note keeps a flat tree, so it shows and edits as plain
// text. After one failure the note stays plain in that editor: such a parse can take a long
// time before it fails, and every key would start it again. `onParsed` hears how parses end.
import { Language, LanguageSupport } from '@codemirror/language';
import { NodeType, Parser, Tree, type Input, type PartialParse, type TreeFragment } from '@lezer/common';

class GuardedParser extends Parser {
  private failed = false;

  constructor(
    private readonly inner: Parser,
    private readonly top: NodeType,
    private readonly onParsed: (ok: boolean) => void,
  ) {
    super();
  }

  createParse(
    input: Input,
    fragments: readonly TreeFragment[],
    ranges: readonly { from: number; to: number }[],
  ): PartialParse {
    const end = ranges[ranges.length - 1].to;
    const flat = () => new Tree(this.top, [], [], end);
    const report = this.onParsed;
    const fail = () => {
      inner = null;
      this.failed = true;
      report(false);
    };
    let inner: PartialParse | null = null;
    if (!this.failed) {
      try {
        inner = this.inner.startParse(input, fragments, ranges);
      } catch {
        fail();
      }
    }
    let stoppedAt: number | null = null;
    return {
      get parsedPos() {
        return inner ? inner.parsedPos : end;
      },
      get stoppedAt() {
        return inner ? inner.stoppedAt : stoppedAt;
      },
      stopAt(pos: number) {
        stoppedAt = pos;
        inner?.stopAt(pos);
      },
      advance() {
        if (!inner) return flat();
        try {
          const tree = inner.advance();
          if (tree) report(true);
          return tree;
        } catch {
          fail();
          return flat();
        }
      },
    };
  }
}

/** `support` with its parser guarded; its other extensions stay as they were. */
export function guardedLanguage(support: LanguageSupport, onParsed: (ok: boolean) => void): LanguageSupport {
  const lang = support.language;
  const nodeSet = (lang.parser as Parser & { nodeSet?: { types: readonly NodeType[] } }).nodeSet;
  const top = nodeSet?.types.find((t) => t.isTop) ?? NodeType.none;
  const guarded = new Language(lang.data, new GuardedParser(lang.parser, top, onParsed), [], lang.name);
  return new LanguageSupport(guarded, support.support);
}
