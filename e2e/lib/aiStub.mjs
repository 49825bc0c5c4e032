// A stand-in for the three AI providers on the test server: each answers in its own
// event-stream format, in small chunks with pauses, and records what it was sent.
const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));

function events(provider, tokens) {
  if (provider === 'openai') {
    return [
      ...tokens.map((t) => `data: ${JSON.stringify({ choices: [{ delta: { content: t } }] })}\n\n`),
      'data: [DONE]\n\n',
    ];
  }
  if (provider === 'anthropic') {
    return [
      `event: message_start\ndata: ${JSON.stringify({ type: 'message_start', message: {} })}\n\n`,
      ...tokens.map(
        (t) =>
          `event: content_block_delta\ndata: ${JSON.stringify({ type: 'content_block_delta', delta: { type: 'text_delta', text: t } })}\n\n`,
      ),
      `data: ${JSON.stringify({ type: 'message_stop' })}\n\n`,
    ];
  }
  return tokens.map((t) => `data: ${JSON.stringify({ candidates: [{ content: { parts: [{ text: t }] } }] })}\r\n\r\n`);
}

// Each provider's model list in its own shape, with models of other kinds mixed in and not
// in date order, so the settings must filter and sort them.
export const stubModelLists = {
  openai: {
    object: 'list',
    data: [
      { id: 'gpt-5.6-luna', object: 'model', created: 1770000000, owned_by: 'system' },
      { id: 'text-embedding-3-small', object: 'model', created: 1790000000, owned_by: 'system' },
      { id: 'gpt-6-luna', object: 'model', created: 1790000000, owned_by: 'system' },
      { id: 'gpt-4o-mini', object: 'model', created: 1721172741, owned_by: 'system', shutdown_date: '2026-01-14' },
      { id: 'gpt-6-terra', object: 'model', created: 1791000000, owned_by: 'system' },
      { id: 'gpt-6-luna-tts', object: 'model', created: 1792000000, owned_by: 'system' },
      { id: 'whisper-1', object: 'model', created: 1677532384, owned_by: 'openai-internal' },
    ],
  },
  anthropic: {
    data: [
      { type: 'model', id: 'claude-sonnet-5-5', display_name: 'Claude Sonnet 5.5', created_at: '2026-06-10T00:00:00Z' },
      { type: 'model', id: 'claude-haiku-5-5', display_name: 'Claude Haiku 5.5', created_at: '2026-10-07T00:00:00Z' },
      {
        type: 'model',
        id: 'claude-haiku-4-5-20251001',
        display_name: 'Claude Haiku 4.5',
        created_at: '2025-10-01T00:00:00Z',
      },
    ],
    has_more: false,
  },
  google: {
    models: [
      {
        name: 'models/gemini-3.5-flash',
        displayName: 'Gemini 3.5 Flash',
        supportedGenerationMethods: ['generateContent', 'countTokens'],
      },
      {
        name: 'models/gemini-embedding-001',
        displayName: 'Gemini Embedding',
        supportedGenerationMethods: ['embedContent'],
      },
      {
        name: 'models/gemini-3.8-flash',
        displayName: 'Gemini 3.8 Flash',
        supportedGenerationMethods: ['generateContent', 'countTokens'],
      },
      {
        name: 'models/gemini-3.1-flash-image',
        displayName: 'Nano Banana 2',
        supportedGenerationMethods: ['generateContent'],
      },
      {
        name: 'models/gemini-3.7-flash',
        displayName: 'Gemini 3.7 Flash',
        supportedGenerationMethods: ['generateContent'],
      },
    ],
  },
};

const listPaths = { openai: '/v1/models', anthropic: '/v1/models', google: '/v1beta/models' };

/** The key a request carries, read from the header its provider uses. */
export function keyOf(request) {
  const h = request.headers;
  if (request.provider === 'openai') return (h.authorization ?? '').replace(/^Bearer /, '');
  return (request.provider === 'anthropic' ? h['x-api-key'] : h['x-goog-api-key']) ?? '';
}

/**
 * `answer(request)` (may be async) decides each reply: { tokens, status?, body?, delayMs?, wait? },
 * where `wait` is a promise the stub awaits before it starts answering. Each request's `closed`
 * resolves once its answer is over: 'cut' when the page hung up first, else 'finished'.
 * The stub serves /_ai/<provider>/… and keeps every completion request in `requests`, every
 * model-list request in `listRequests`. A GET of a provider's
 * model-list path answers `models[provider]` (default `stubModelLists`), or 401 for the key "sk-refused".
 */
export function aiStub(answer, { models = stubModelLists } = {}) {
  const requests = [];
  const listRequests = [];
  async function handle(req, res, url) {
    const m = /^\/_ai\/(openai|anthropic|google)\//.exec(url.pathname);
    if (!m) return false;
    const provider = m[1];
    let raw = '';
    for await (const chunk of req) raw += chunk;
    const request = {
      provider,
      path: url.pathname,
      search: url.search,
      headers: req.headers,
      body: raw ? JSON.parse(raw) : null,
    };
    if (req.method === 'GET' && url.pathname === `/_ai/${provider}${listPaths[provider]}`) {
      listRequests.push(request);
      const refused = keyOf(request) === 'sk-refused';
      res.writeHead(refused ? 401 : 200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(refused ? { error: { message: 'invalid key' } } : models[provider]));
      return true;
    }
    // 'cut' when the page hung up before the whole answer was sent, 'finished' otherwise.
    request.closed = new Promise((ok) => res.once('close', () => ok(res.writableFinished ? 'finished' : 'cut')));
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
  return { handle, requests, listRequests };
}
