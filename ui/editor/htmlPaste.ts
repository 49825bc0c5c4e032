import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

function convert(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return (node.textContent ?? '').replace(/\s+/g, ' ');
  if (node.nodeType !== Node.ELEMENT_NODE) return '';
  const el = node as Element;
  const c = Array.from(el.childNodes, convert).join('');
  const tag = el.tagName.toUpperCase();
  switch (tag) {
    case 'H1':
    case 'H2':
    case 'H3':
    case 'H4':
    case 'H5':
    case 'H6':
      return `\n${'#'.repeat(Number(tag[1]))} ${c}\n`;
    case 'STRONG':
    case 'B':
      return `**${c}**`;
    case 'EM':
    case 'I':
      return `*${c}*`;
    case 'DEL':
    case 'S':
      return `~~${c}~~`;
    case 'CODE':
      return '`' + c + '`';
    case 'PRE':
      return '\n```\n' + (el.textContent ?? '') + '\n```\n';
    case 'A':
      return `[${c}](${el.getAttribute('href') ?? ''})`;
    case 'IMG':
      return `![${el.getAttribute('alt') ?? ''}](${el.getAttribute('src') ?? ''})`;
    case 'BLOCKQUOTE':
      return '\n> ' + c.trim().replace(/\n/g, '\n> ') + '\n';
    case 'LI':
      return `- ${c.trim()}\n`;
    case 'UL':
    case 'OL':
      return '\n' + c;
    case 'BR':
      return '\n';
    case 'P':
    case 'DIV':
      return `\n${c}\n`;
    default:
      return c;
  }
}

/** Converts pasted HTML to Markdown: headings, emphasis, code, links, images, quotes and lists. */
export function htmlToMarkdown(html: string): string {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  return convert(doc.body)
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

/** Pasting rich text inserts its Markdown form when that says more than the plain text. */
export function htmlPaste(): Extension {
  return EditorView.domEventHandlers({
    paste(event, view) {
      const data = event.clipboardData;
      const html = data?.getData('text/html');
      if (!html || !/<[A-Za-z0-9_]/.test(html)) return false;
      const md = htmlToMarkdown(html);
      if (!md || md === (data?.getData('text/plain') ?? '')) return false;
      event.preventDefault();
      view.dispatch(view.state.replaceSelection(md), { userEvent: 'input.paste', scrollIntoView: true });
      return true;
    },
  });
}
