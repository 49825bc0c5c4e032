/**
 * Markdown to plain text for pasting into other tools: markers, images and link targets
 * dropped, bullets written as "• ". Code blocks and code spans keep their text as written,
 * and emphasis markers go only where they pair up around words. White space inside a line
 * only: a marker never swallows the line break before or after it.
 */
export function cleanContext(markdown: string): string {
  const kept: string[] = [];
  const keep = (text: string) => `\u0000${kept.push(text) - 1}\u0000`;
  let t = keepCodeBlocks(markdown, keep);
  t = t.replace(/(`+)([^`\n]|[^`\n][\s\S]*?[^`])\1(?!`)/g, (_m, _ticks: string, code: string) => keep(code));
  t = t.replace(/^[ \t]*([-*_])(?:[ \t]*\1){2,}[ \t]*$/gm, '');
  t = t.replace(/^#{1,6}[ \t]+/gm, '');
  t = t.replace(/^[ \t]*> ?/gm, '');
  t = t.replace(/^[ \t]*[-*+][ \t]+/gm, '• ');
  t = t.replace(/^[ \t]*\d+\.[ \t]+/gm, '');
  t = t.replace(/!\[[^\]]*\]\([^)]*\)/g, '');
  t = t.replace(/\[([^\]]*)\]\([^)]*\)/g, '$1');
  // A marker opens after a space or punctuation and closes before one: `2*3*4` and
  // `snake_case` are not emphasis.
  t = t.replace(/(^|[^\p{L}\p{N}\\*_])(\*\*|__)(?=\S)(.*?[^\s\\])\2(?![\p{L}\p{N}])/gmu, '$1$3');
  t = t.replace(/(^|[^\p{L}\p{N}\\*_])([*_])(?=[^\s*_])(.*?[^\s\\*_])\2(?![\p{L}\p{N}*_])/gmu, '$1$3');
  t = t.replace(/~~(?=\S)(.*?\S)~~/g, '$1');
  t = t.replace(/\n{3,}/g, '\n\n');
  // eslint-disable-next-line no-control-regex -- NUL marks the kept pieces: no text holds one
  return t.trim().replace(/\u0000(\d+)\u0000/g, (_m, n: string) => kept[Number(n)]);
}

/** Fenced code blocks (an unclosed one runs to the end) swapped for `keep` markers of their code. */
function keepCodeBlocks(markdown: string, keep: (text: string) => string): string {
  const lines = markdown.split('\n');
  const out: string[] = [];
  for (let i = 0; i < lines.length; i++) {
    const open = /^[ \t]{0,3}(`{3,}|~{3,})/.exec(lines[i]);
    if (!open) {
      out.push(lines[i]);
      continue;
    }
    const close = new RegExp(`^[ \\t]{0,3}${open[1][0]}{${open[1].length},}[ \\t]*$`);
    let end = i + 1;
    while (end < lines.length && !close.test(lines[end])) end++;
    out.push(keep(lines.slice(i + 1, end).join('\n')));
    i = end;
  }
  return out.join('\n');
}
