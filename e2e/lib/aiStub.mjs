// A stand-in for the three AI providers on the test server: each answers in its own
// event-stream format, in small chunks with pauses, and records what it was sent.
const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));

function events(provider, tokens) {
  if (provider === 'openai') {
    return [...tokens.map((t) => `data: ${JSON.stringify({ choices: [{ delta: { content: t } }] })}\n\n`), 'data: [DONE]\n\n'];
  }
  if (provider === 'anthropic') {
    return [
      `event: message_start\ndata: ${JSON.stringify({ type: 'message_start', message: {} })}\n\n`,
      ...tokens.map((t) => `event: content_block_delta\ndata: ${JSON.stringify({ type: 'content_block_delta', delta: { type: 'text_delta', text: t } })}\n\n`),
      `data: ${JSON.stringify({ type: 'message_stop' })}\n\n`,
    ];
  }
  return tokens.map((t) => `data: ${JSON.stringify({ candidates: [{ content: { parts: [{ text: t } ] } }] })}\r\n\r\n`);
}

/**
 * `answer(request)` (may be async) decides each reply: { tokens, status?, body?, delayMs?, wait? },
 * where `wait` is a promise the stub awaits before it starts answering.
 * The stub serves /_ai/<provider>/… and keeps every request in `requests`.
 */
export function aiStub(answer) {
  const requests = [];
  async function handle(req, res, url) {
    const m = /^\/_ai\/(openai|anthropic|google)\//.exec(url.pathname);
    if (!m) return false;
    const provider = m[1];
    let raw = '';
    for await (const chunk of req) raw += chunk;
    const request = { provider, path: url.pathname, search: url.search, headers: req.headers, body: raw ? JSON.parse(raw) : null };
    requests.push(request);
    const reply = await answer(request);
    if (reply.wait) await reply.wait;
    if (reply.status && reply.status !== 200) {
      res.writeHead(reply.status, { 'content-type': 'application/json' }).end(reply.body ?? '');
      return true;
    }
    res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
    // Cut the stream mid-line so the reader must hold incomplete lines back.
    const text = events(provider, reply.tokens).join('');
    for (let i = 0; i < text.length; i += 7) {
      if (res.destroyed) break;
      res.write(text.slice(i, i + 7));
      await pause(reply.delayMs ?? 5);
    }
    res.end();
    return true;
  }
  return { handle, requests };
}
