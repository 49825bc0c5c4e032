// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildProviderRequest, eventReaders, NO_KEY_MESSAGE, streamCompletion } from './providers';
import { readEventStream } from './eventStream';
import { buildAskContext } from './askContext';
import type { SearchHit } from '../storage/types';
import { cleanTitle } from './prompts';
import { defaultSettings, type AiSettings } from '../storage/types';
import { overlaySettings } from '../storage/db';
import { DEFAULT_MODELS, isRetiredModel, migrateAiSettings, resolveModel } from './models';
import { isAnswerCut, requestFailure } from './failures';
import { onAiProblem } from './notice';
import { streamCompletion as lazyStream } from './stream';

function streamOf(chunks: (string | Uint8Array)[]): ReadableStream<Uint8Array> {
  const enc = new TextEncoder();
  return new ReadableStream({
    start(c) {
      for (const chunk of chunks) c.enqueue(typeof chunk === 'string' ? enc.encode(chunk) : chunk);
      c.close();
    },
  });
}

describe('event stream reader', () => {
  it('yields a line only when complete, with characters split across chunks intact', async () => {
    const bytes = new TextEncoder().encode('data: مرحبا\n');
    const cut = 8; // inside the second Arabic letter
    const seen: string[] = [];
    await readEventStream(
      streamOf([
        'event: x\n: comment\n\nda',
        'ta:  one \r\n',
        bytes.slice(0, cut),
        bytes.slice(cut),
        'data: tail without end',
      ]),
      undefined,
      (d) => seen.push(d),
    );
    expect(seen).toEqual(['one', 'مرحبا']);
  });

  it('stops at once when the signal is already aborted', async () => {
    const seen: string[] = [];
    const ctrl = new AbortController();
    ctrl.abort();
    await readEventStream(streamOf(['data: a\n']), ctrl.signal, (d) => seen.push(d));
    expect(seen).toEqual([]);
  });
});

describe('provider event readers', () => {
  it.each([
    ['openai', '{"choices":[{"delta":{"content":"Hi"}}]}', 'Hi', false],
    ['openai', '[DONE]', null, false],
    ['openai', '{"choices":[{"delta":{},"finish_reason":"length"}]}', null, true],
    ['openai', '{"choices":[{"delta":{},"finish_reason":"stop"}]}', null, false],
    ['anthropic', '{"type":"content_block_delta","delta":{"text":"Yo"}}', 'Yo', false],
    ['anthropic', '{"type":"message_start","delta":{"text":"no"}}', null, false],
    ['anthropic', '{"type":"message_delta","delta":{"stop_reason":"max_tokens"}}', null, true],
    ['anthropic', '{"type":"message_delta","delta":{"stop_reason":"end_turn"}}', null, false],
    ['google', '{"candidates":[{"content":{"parts":[{"text":"Hey"}]}}]}', 'Hey', false],
    ['google', '{"candidates":[{"content":{"parts":[{"text":"end"}]},"finishReason":"MAX_TOKENS"}]}', 'end', true],
    ['google', 'not json', null, false],
  ] as const)('%s reads %s', (provider, data, text, cut) => {
    expect(eventReaders[provider](data)).toEqual({ text, cut });
  });
});

describe('provider requests', () => {
  const base = { openai: 'http://o', anthropic: 'http://a', google: 'http://g' };
  const cfg = (provider: string, model = ''): AiSettings => ({
    provider: provider as AiSettings['provider'],
    apiKey: 'k1',
    model,
  });

  it('builds each provider request, an empty model taking the current default', () => {
    const o = buildProviderRequest(cfg('openai'), 'S', 'P', base);
    expect([o.url, o.headers.Authorization]).toEqual(['http://o/v1/chat/completions', 'Bearer k1']);
    expect(JSON.parse(o.body)).toEqual({
      model: DEFAULT_MODELS.openai,
      stream: true,
      messages: [
        { role: 'system', content: 'S' },
        { role: 'user', content: 'P' },
      ],
    });

    const a = buildProviderRequest(cfg('anthropic', '  '), 'S', 'P', base);
    expect(a.url).toBe('http://a/v1/messages');
    expect(a.headers).toEqual({
      'Content-Type': 'application/json',
      'x-api-key': 'k1',
      'anthropic-version': '2023-06-01',
      'anthropic-dangerous-direct-browser-access': 'true',
    });
    expect(JSON.parse(a.body)).toEqual({
      model: DEFAULT_MODELS.anthropic,
      max_tokens: 16384,
      stream: true,
      system: 'S',
      messages: [{ role: 'user', content: 'P' }],
    });

    const g = buildProviderRequest(cfg('something else', 'gemini-pro-x'), 'S', 'P', base);
    expect(g.url).toBe('http://g/v1beta/models/gemini-pro-x:streamGenerateContent?alt=sse');
    expect(g.headers).toEqual({ 'Content-Type': 'application/json', 'x-goog-api-key': 'k1' });
    expect(JSON.parse(g.body)).toEqual({
      systemInstruction: { parts: [{ text: 'S' }] },
      contents: [{ parts: [{ text: 'P' }] }],
    });
  });

  it('has no retired name among the defaults', () => {
    for (const model of Object.values(DEFAULT_MODELS)) expect(isRetiredModel(model)).toBe(false);
  });
});

describe('model resolution and migration', () => {
  it.each([
    ['claude-3-5-haiku-latest', ''],
    ['gemini-1.5-flash', ''],
    ['models/gemini-1.5-flash', ''],
    [' gpt-4o-mini ', ''],
    ['claude-haiku-5-5', 'claude-haiku-5-5'],
    ['my-org-fine-tune', 'my-org-fine-tune'],
    ['', ''],
  ])('a stored %j becomes %j', (model, migrated) => {
    expect(migrateAiSettings({ provider: 'anthropic', apiKey: 'k', model }).model).toBe(migrated);
  });

  it('settings saved with a retired default load with an empty model, which resolves when a request starts', () => {
    const loaded = overlaySettings({ goal: 3, ai: { provider: 'google', apiKey: 'k', model: 'gemini-1.5-flash' } });
    expect(loaded.ai).toEqual({ provider: 'google', apiKey: 'k', model: '' });
    expect(resolveModel(loaded.ai)).toBe(DEFAULT_MODELS.google);
    expect(defaultSettings().ai.model).toBe('');
  });
});

describe('failure messages', () => {
  it.each([
    [
      'anthropic',
      404,
      '{"type":"error","error":{"type":"not_found_error","message":"model: claude-x"}}',
      'The model claude-x is no longer offered by Anthropic. Choose another in AI settings.',
      true,
    ],
    [
      'google',
      400,
      '{"error":{"message":"models/claude-x is not found for API version v1beta"}}',
      'The model claude-x is no longer offered by Google. Choose another in AI settings.',
      true,
    ],
    [
      'openai',
      401,
      'Incorrect API key provided',
      'OpenAI refused the API key (401). Check the key in AI settings.',
      true,
    ],
    [
      'google',
      400,
      '{"error":{"status":"INVALID_ARGUMENT","details":[{"reason":"API_KEY_INVALID"}]}}',
      'Google refused the API key (400). Check the key in AI settings.',
      true,
    ],
    [
      'anthropic',
      429,
      '{"error":{"type":"rate_limit_error"}}',
      'Anthropic is rate-limiting requests (429). Wait a moment, then try again.',
      false,
    ],
    ['openai', 400, 'bad request: messages too long', 'AI request failed (400). bad request: messages too long', false],
    ['openai', 500, '', 'AI request failed (500). ', false],
  ] as const)('%s %i', (provider, status, body, message, fix) => {
    const e = requestFailure(provider, 'claude-x', status, body);
    expect([e.message, e.fixInSettings]).toEqual([message, fix]);
  });
});

describe('stream completion', () => {
  afterEach(() => vi.unstubAllGlobals());
  const request = (over: Partial<AiSettings> = {}, onToken: (t: string) => void = () => {}) => ({
    config: { provider: 'openai' as const, apiKey: 'k', model: '', ...over },
    system: '',
    prompt: '',
    onToken,
  });

  it('sends nothing without a key', async () => {
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    await expect(streamCompletion(request({ apiKey: '' }))).rejects.toThrow(NO_KEY_MESSAGE);
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it('reports a failed status with the first 300 characters of the body', async () => {
    vi.stubGlobal('fetch', async () => new Response('e'.repeat(1000), { status: 500 }));
    await expect(streamCompletion(request())).rejects.toHaveProperty(
      'message',
      `AI request failed (500). ${'e'.repeat(300)}`,
    );
  });

  it('never shows the key when the provider echoes it in an error', async () => {
    vi.stubGlobal('fetch', async () => new Response('Bad field for sk-live-123.', { status: 400 }));
    await expect(streamCompletion(request({ apiKey: 'sk-live-123' }))).rejects.toHaveProperty(
      'message',
      'AI request failed (400). Bad field for •••.',
    );
  });

  it('delivers OpenAI tokens in order and nothing for [DONE]', async () => {
    vi.stubGlobal(
      'fetch',
      async () =>
        new Response(
          streamOf([
            'data: {"choices":[{"delta":{"content":"Hel"}}]}\n\ndata: {"choices":[{"delta":{"content":"lo"}}]}\n',
            'data: [DONE]\n',
          ]),
        ),
    );
    const tokens: string[] = [];
    await streamCompletion(request({}, (t) => tokens.push(t)));
    expect(tokens).toEqual(['Hel', 'lo']);
  });

  it('says an answer was cut at the token limit, after delivering all of it', async () => {
    vi.stubGlobal(
      'fetch',
      async () =>
        new Response(
          streamOf([
            'data: {"type":"content_block_delta","delta":{"text":"Half a"}}\n',
            'data: {"type":"message_delta","delta":{"stop_reason":"max_tokens"}}\n',
          ]),
        ),
    );
    const tokens: string[] = [];
    await expect(streamCompletion(request({ provider: 'anthropic' }, (t) => tokens.push(t)))).rejects.toSatisfy(
      isAnswerCut,
    );
    expect(tokens).toEqual(['Half a']);
  });

  it('raises an AI problem for a model that is gone, whoever asked, and none for other failures', async () => {
    const raised: string[] = [];
    const stop = onAiProblem((m) => raised.push(m));
    vi.stubGlobal('fetch', async () => new Response('{"error":{"code":"model_not_found"}}', { status: 404 }));
    await expect(lazyStream(request({ model: 'gpt-old' }))).rejects.toThrow(
      'The model gpt-old is no longer offered by OpenAI.',
    );
    vi.stubGlobal('fetch', async () => new Response('busy', { status: 503 }));
    await expect(lazyStream(request())).rejects.toThrow('AI request failed (503). busy');
    stop();
    expect(raised).toEqual(['The model gpt-old is no longer offered by OpenAI. Choose another in AI settings.']);
  });
});

describe('ask context', () => {
  const hit = (path: string, score: number, over: Partial<SearchHit> = {}): SearchHit => ({
    path,
    line: 1,
    title: path,
    heading: '',
    snippet: `${path} ${score}`,
    score,
    ...over,
  });

  it('puts the first hit of each note first, by score', () => {
    const text = buildAskContext(' q ', [hit('a.md', 0.8), hit('b.md', 0.7), hit('a.md', 0.9, { heading: 'Intro' })]);
    expect(text).toBe(
      "Answer the question using only the notes below. If the notes don't cover it, say so.\n\nQuestion: q\n\n--- My notes ---\n" +
        '### a.md › Intro\na.md 0.9\n\n### b.md\nb.md 0.7\n\n### a.md\na.md 0.8\n',
    );
  });

  it('always keeps the first section, then stops at the budget', () => {
    const long = 'x'.repeat(900);
    const text = buildAskContext('q', [hit('a.md', 2, { snippet: long }), hit('b.md', 1)], { charBudget: 100 });
    expect(text).toContain(long);
    expect(text).not.toContain('### b.md');
  });

  it('says so when nothing matched', () => {
    expect(buildAskContext('q', [])).toMatch(/--- My notes ---\n\(No matching notes\.\)$/);
  });
});

describe('title cleaning', () => {
  it.each([
    ['  "Weekly plan."  ', 'Weekly plan.'],
    ["'Trip'", 'Trip'],
    ['y'.repeat(80), 'y'.repeat(60)],
  ])('%j → %j', (answer, name) => {
    expect(cleanTitle(answer)).toBe(name);
  });
});
