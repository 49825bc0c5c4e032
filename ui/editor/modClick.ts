import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

/** Handlers the Mod-click extension reads at click time (either may be absent). */
export interface LinkHandlers {
  onOpenWikiLink?: (name: string) => void;
  onOpenTag?: (tag: string) => void;
}

/** Cmd- or Ctrl-press on a wiki link or a tag opens it instead of placing the caret. */
export function modClickLinks(handlers: () => LinkHandlers): Extension {
  return EditorView.domEventHandlers({
    mousedown(event) {
      if (!event.metaKey && !event.ctrlKey) return false;
      const target = event.target instanceof Element ? event.target : null;
      if (!target) return false;
      const { onOpenWikiLink, onOpenTag } = handlers();
      const wiki = target.closest('.kavro-wikilink');
      if (wiki && onOpenWikiLink) {
        const name = (wiki.textContent ?? '').replace(/^\[\[/, '').replace(/\]\]$/, '').trim();
        if (name) {
          event.preventDefault();
          onOpenWikiLink(name);
          return true;
        }
      }
      const tag = target.closest('.kavro-tag');
      if (tag && onOpenTag) {
        const text = (tag.textContent ?? '').trim();
        if (text) {
          event.preventDefault();
          onOpenTag(text);
          return true;
        }
      }
      return false;
    },
  });
}
