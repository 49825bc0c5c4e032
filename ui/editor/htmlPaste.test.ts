import { describe, expect, it } from 'vitest';
import { htmlToMarkdown } from './htmlPaste';

describe('htmlToMarkdown', () => {
  it.each([
    ['<p>Hello <b>world</b></p>', 'Hello **world**'],
    ['<h2>Title</h2><p>x</p>', '## Title\n\nx'],
    ['<em>a</em> <i>b</i> <strong>c</strong> <del>d</del> <s>e</s> <code>f</code>', '*a* *b* **c** ~~d~~ ~~e~~ `f`'],
    ['<a href="https://x.org">site</a> <a>bare</a>', '[site](https://x.org) [bare]()'],
    ['<img src="a.png" alt="pic"><img>', '![pic](a.png)![]()'],
    ['<ol><li>one</li><li> two </li></ol>', '- one\n- two'],
    ['<ul><li>a<ul><li>b</li></ul></li></ul>', '- a\n- b'],
    ['<blockquote><p>one</p><p>two</p></blockquote>', '> one\n> \n> two'],
    ['<pre><code>let  a = 1;\n\nb</code></pre>', '```\nlet  a = 1;\n\nb\n```'],
    ['<div>a</div><div></div><div></div><div>b</div>', 'a\n\nb'],
    ['line<br>break', 'line\nbreak'],
    ['<p>  lots \n of   space </p><!-- gone -->', 'lots of space'],
    ['<span>plain</span>', 'plain'],
  ])('%j', (html, md) => {
    expect(htmlToMarkdown(html)).toBe(md);
  });
});
