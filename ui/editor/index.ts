// The editor's public surface: the component, direction helpers, formatting commands and math.
export { MarkdownEditor, type MarkdownEditorProps } from './MarkdownEditor';
export { detectDirection, effectiveDirection, textDirection, DIR_MODES, type DirMode } from './direction';
export { toggleWrap, toggleHeading, toggleLinePrefix, insertLink } from './commands';
export { renderMath, loadMath, mathReady, whenMathReady } from './math';
export { headingSection } from './folding';
export { htmlToMarkdown } from './htmlPaste';
export { SLASH_ENTRIES } from './slashCommands';
export { SELECTION_ACTIONS, type SelectionAction, type StreamCompletion, type StreamRequest } from './assistant';
export { foldAll, unfoldAll } from '@codemirror/language';
