import { EditorView, WidgetType } from '@codemirror/view';
import { renderMath, mathReady, whenMathReady } from './math';
import { resolveImage, resolveImageNow } from '../storage/images';
import { imageKind, imagePlaceholder } from './imagePolicy';

/** TeX drawn by KaTeX, as a block (display) or inline. */
export class MathWidget extends WidgetType {
  constructor(
    readonly tex: string,
    readonly display: boolean,
  ) {
    super();
  }
  eq(o: MathWidget) {
    return o.tex === this.tex && o.display === this.display;
  }
  toDOM(view: EditorView) {
    const el = document.createElement(this.display ? 'div' : 'span');
    el.className = this.display ? 'kavro-math kavro-math-block' : 'kavro-math';
    el.innerHTML = renderMath(this.tex, this.display);
    if (!mathReady()) {
      whenMathReady(() => {
        el.innerHTML = renderMath(this.tex, this.display);
        view.requestMeasure();
      });
    }
    return el;
  }
  ignoreEvent() {
    return false;
  }
}

/** An image: a "kavro:" reference resolved through the image store, inline data, or a placeholder. */
export class ImageWidget extends WidgetType {
  constructor(
    readonly src: string,
    readonly alt: string,
  ) {
    super();
  }
  eq(o: ImageWidget) {
    return o.src === this.src && o.alt === this.alt;
  }
  toDOM(view: EditorView) {
    const box = document.createElement('div');
    box.className = 'kavro-img';
    const kind = imageKind(this.src);
    // Opening a note must not tell a web server who reads it: web images stay placeholders here.
    if (kind === 'web' || kind === 'other') {
      box.appendChild(imagePlaceholder(this.alt, this.src));
      return box;
    }
    const img = document.createElement('img');
    img.alt = this.alt;
    const now = resolveImageNow(this.src);
    if (now) img.src = now;
    else
      void resolveImage(this.src).then(
        (url) => {
          if (url) img.src = url;
          else img.replaceWith(imagePlaceholder(this.alt, this.src));
        },
        () => {},
      );
    img.addEventListener('load', () => view.requestMeasure());
    box.appendChild(img);
    return box;
  }
  ignoreEvent() {
    return true;
  }
}

/** The box of a task item; pressing it flips "[ ]" and "[x]" in the text. */
export class TaskWidget extends WidgetType {
  constructor(
    readonly checked: boolean,
    readonly pos: number,
  ) {
    super();
  }
  eq(o: TaskWidget) {
    return o.checked === this.checked && o.pos === this.pos;
  }
  toDOM(view: EditorView) {
    const el = document.createElement('span');
    el.className = 'kavro-task' + (this.checked ? ' is-checked' : '');
    el.setAttribute('role', 'checkbox');
    el.setAttribute('aria-checked', String(this.checked));
    el.addEventListener('mousedown', (e) => {
      e.preventDefault();
      const pos = view.posAtDOM(el);
      const marker = view.state.sliceDoc(pos, pos + 3);
      if (!/^\[.\]$/.test(marker)) return;
      const checked = marker.toLowerCase().includes('x');
      view.dispatch({ changes: { from: pos, to: pos + 3, insert: checked ? '[ ]' : '[x]' }, userEvent: 'input' });
    });
    return el;
  }
  ignoreEvent() {
    return false;
  }
}

/** A horizontal rule; all rules are alike. */
export class RuleWidget extends WidgetType {
  eq() {
    return true;
  }
  toDOM() {
    const el = document.createElement('div');
    el.className = 'kavro-hr';
    return el;
  }
}
