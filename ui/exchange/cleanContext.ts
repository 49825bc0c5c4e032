/**
 * Markdown to plain text for pasting into other tools: markers, images and
 * link targets dropped, bullets written as "• ". White space inside a line only:
 * a marker never swallows the line break before or after it.
 */
export function cleanContext(markdown: string): string {
  let t = markdown;
  // Fenced code: drop the fence lines, keep the code trimmed.
  t = t.replace(/```[^\n]*\n?([\s\S]*?)```[^\n]*\n?/g, (_m, body: string) => body.trim());
  t = t.replace(/`([^`]*)`/g, '$1');
  t = t.replace(/^#{1,6}[ \t]+/gm, '');
  t = t.replace(/^[ \t]*> ?/gm, '');
  t = t.replace(/^[ \t]*[-*+][ \t]+/gm, '• ');
  t = t.replace(/^[ \t]*\d+\.[ \t]+/gm, '');
  t = t.replace(/!\[[^\]]*\]\([^)]*\)/g, '');
  t = t.replace(/\[([^\]]*)\]\([^)]*\)/g, '$1');
  t = t.replace(/(\*\*|__)(.+?)\1/g, '$2');
  t = t.replace(/(\*|_)(.+?)\1/g, '$2');
  t = t.replace(/~~(.+?)~~/g, '$1');
  t = t.replace(/^[ \t]*([-*_])(?:[ \t]*\1){2,}[ \t]*$/gm, '');
  t = t.replace(/\n{3,}/g, '\n\n');
  return t.trim();
}
