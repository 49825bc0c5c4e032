// The typing benchmark's baseline: CodeMirror with Markdown support and nothing else.
import { EditorView } from '@codemirror/view';
import { EditorState } from '@codemirror/state';
import { markdown } from '@codemirror/lang-markdown';

const view = new EditorView({
  state: EditorState.create({ doc: '', extensions: [markdown()] }),
  parent: document.getElementById('root')!,
});
(window as unknown as { plain: { view: EditorView } }).plain = { view };
