// A note file's line-ending style, kept across edits: the editor works in "\n", and a save
// puts the file's own style back so a one-line edit stays a one-line diff.

export type LineEnding = '\n' | '\r\n' | '\r';

/** The style most lines of `text` end with; "\n" when there are none or on a tie with it. */
export function detectLineEnding(text: string): LineEnding {
  let crlf = 0;
  let cr = 0;
  let lf = 0;
  for (let i = text.indexOf('\r'); i >= 0; i = text.indexOf('\r', i + 1)) {
    if (text.charCodeAt(i + 1) === 10) crlf++;
    else cr++;
  }
  if (crlf === 0 && cr === 0) return '\n';
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) lf++;
  lf -= crlf;
  if (crlf > lf && crlf >= cr) return '\r\n';
  if (cr > lf && cr > crlf) return '\r';
  return '\n';
}

/** Every line ending as "\n". */
export function toLf(text: string): string {
  return text.indexOf('\r') < 0 ? text : text.replace(/\r\n?/g, '\n');
}

/** `text` (any endings) with every line ending in `eol`. */
export function withLineEnding(text: string, eol: LineEnding): string {
  const lf = toLf(text);
  return eol === '\n' ? lf : lf.replace(/\n/g, eol);
}
