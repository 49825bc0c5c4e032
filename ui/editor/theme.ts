import type { Extension } from '@codemirror/state';
import { HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { EditorView } from '@codemirror/view';
import { tags as t } from '@lezer/highlight';

/** Highlighting of code inside fenced blocks, in the theme's colours. */
export function codeHighlight(): Extension {
  return syntaxHighlighting(
    HighlightStyle.define([
      {
        tag: [t.keyword, t.controlKeyword, t.moduleKeyword, t.operatorKeyword, t.definitionKeyword],
        color: 'var(--kavro-accent)',
      },
      {
        tag: [t.name, t.propertyName, t.function(t.variableName), t.function(t.propertyName)],
        color: 'var(--kavro-fg)',
      },
      { tag: [t.string, t.special(t.string), t.regexp], color: 'var(--kavro-code-string, #7a916d)' },
      { tag: [t.number, t.bool, t.null], color: 'var(--kavro-code-num, #b07b52)' },
      { tag: [t.comment, t.lineComment, t.blockComment], color: 'var(--kavro-muted)', fontStyle: 'italic' },
      { tag: [t.operator, t.punctuation, t.bracket, t.separator], color: 'var(--kavro-muted)' },
      { tag: t.invalid, color: '#d15b5b' },
    ]),
  );
}

/** The editor's own look: colours from the theme variables, the find panel in the interface font. */
export function editorTheme(): Extension {
  return [
    EditorView.contentAttributes.of({ class: 'kavro-editor' }),
    EditorView.theme({
      '&': { color: 'var(--kavro-fg)', backgroundColor: 'transparent', height: '100%' },
      '&.cm-focused': { outline: 'none' },
      '.cm-scroller': { fontFamily: 'var(--kavro-serif)', lineHeight: '1.75' },
      '.cm-content': { caretColor: 'var(--kavro-accent)' },
      '.cm-cursor, .cm-dropCursor': { borderLeft: '2px solid var(--kavro-accent)' },
      '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection':
        { backgroundColor: 'color-mix(in srgb, var(--kavro-accent) 22%, transparent)' },
      '.cm-placeholder': { color: 'var(--kavro-muted)', fontStyle: 'normal' },
      '.cm-searchMatch': {
        backgroundColor: 'color-mix(in srgb, var(--kavro-accent) 20%, transparent)',
        borderRadius: '3px',
      },
      '.cm-searchMatch.cm-searchMatch-selected': {
        backgroundColor: 'color-mix(in srgb, var(--kavro-accent) 40%, transparent)',
      },
      '.cm-panels': {
        backgroundColor: 'var(--kavro-panel)',
        color: 'var(--kavro-panel-fg, var(--kavro-fg))',
        fontFamily: 'var(--kavro-ui-font)',
      },
      '.cm-panels.cm-panels-bottom': { borderTop: '1px solid var(--kavro-line)' },
      '.cm-panel.cm-search input, .cm-panel.cm-search button, .cm-panel.cm-search .cm-button, .cm-panel .cm-textfield':
        {
          borderRadius: '7px',
          border: '1px solid var(--kavro-line)',
          fontSize: '13px',
          background: 'transparent',
          color: 'inherit',
          backgroundImage: 'none',
        },
      '.cm-panel.cm-search input:focus, .cm-panel.cm-search button:hover, .cm-panel .cm-textfield:focus': {
        borderColor: 'var(--kavro-accent)',
        outline: 'none',
      },
      '.cm-panel.cm-search label': { color: 'var(--kavro-muted)', fontSize: '12px' },
      '.cm-foldPlaceholder': {
        backgroundColor: 'var(--kavro-faint)',
        color: 'var(--kavro-muted)',
        fontSize: '0.85em',
        border: 'none',
      },
      '.cm-tooltip.cm-tooltip-autocomplete': {
        backgroundColor: 'var(--kavro-panel)',
        color: 'var(--kavro-panel-fg, var(--kavro-fg))',
        border: '1px solid var(--kavro-line)',
        borderRadius: '10px',
        boxShadow: '0 8px 24px rgba(0,0,0,0.12)',
        fontFamily: 'var(--kavro-ui-font)',
        overflow: 'hidden',
      },
      '.cm-tooltip.cm-tooltip-autocomplete > ul': { fontFamily: 'var(--kavro-ui-font)', maxHeight: '18em' },
      '.cm-tooltip.cm-tooltip-autocomplete > ul > li': { padding: '7px 12px' },
      '.cm-tooltip.cm-tooltip-autocomplete > ul > li[aria-selected]': {
        backgroundColor: 'var(--kavro-accent)',
        color: '#fff',
      },
      '.cm-completionDetail': { color: 'var(--kavro-muted)', marginLeft: '10px', fontStyle: 'normal' },
      '.cm-tooltip-autocomplete > ul > li[aria-selected] .cm-completionDetail': { color: 'rgba(255,255,255,0.75)' },
    }),
  ];
}
