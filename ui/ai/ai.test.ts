// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildProviderRequest, eventReaders, NO_KEY_MESSAGE, streamCompletion } from './providers';
import { readEventStream } from './eventStream';
import { buildAskContext } from './askContext';
import type { SearchHit } from '../storage/types';
import { cleanTitle } from './prompts';
import type { AiSettings } from '../storage/types';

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
    await readEventStream(streamOf(['event: x\n: comment\n\nda', 'ta:  one \r\n', bytes.slice(0, cut), bytes.slice(cut), 'data: tail without end']), undefined, (d) => seen.push(d));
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
    ['openai', '{"choices":[{"delta":{"content":"Hi"}}]}', 'Hi'],
    ['openai', '[DONE]', null],
    ['openai', '{"choices":[{"delta":{}}]}', null],
    ['anthropic', '{"type":"content_block_delta","delta":{"text":"Yo"}}', 'Yo'],
    ['anthropic', '{"type":"message_start","delta":{"text":"no"}}', null],
    ['google', '{"candidates":[{"content":{"parts":[{"text":"Hey"}]}}]}', 'Hey'],
    ['google', 'not json', null],
  ] as const)('%s reads %s', (provider, data, expected) => {
    expect(eventReaders[provider](data)).toBe(expected);
  });
});

describe('provider requests', () => {
  const base = { openai: 'http://o', anthropic: 'http://a', google: 'http://g' };
  const cfg = (provider: string, model = ''): AiSettings => ({ provider: provider as AiSettings['provider'], apiKey: 'k1', model });

  it('builds each provider request with its default model', () => {
    const o = buildProviderRequest(cfg('openai'), 'S', 'P', base);
    expect([o.url, o.headers.Authorization]).toEqual(['http://o/v1/chat/completions', 'Bearer k1']);
    expect(JSON.parse(o.body)).toEqual({ model: 'gpt-4o-mini', stream: true, messages: [{ role: 'system', content: 'S' }, { role: 'user', content: 'P' }] });

    const a = buildProviderRequest(cfg('anthropic'), 'S', 'P', base);
    expect(a.url).toBe('http://a/v1/messages');
    expect(a.headers).toEqual({
      'Content-Type': 'application/json', 'x-api-key': 'k1', 'anthropic-version': '2023-06-01', 'anthropic-dangerous-direct-browser-access': 'true',
    });
    expect(JSON.parse(a.body)).toEqual({ model: 'claude-3-5-haiku-latest', max_tokens: 2048, stream: true, system: 'S', messages: [{ role: 'user', content: 'P' }] });

    const g = buildProviderRequest(cfg('something else', 'gemini-pro'), 'S', 'P', base);
    expect(g.url).toBe('http://g/v1beta/models/gemini-pro:streamGenerateContent?alt=sse&key=k1');
    expect(JSON.parse(g.body)).toEqual({ systemInstruction: { parts: [{ text: 'S' }] }, contents: [{ parts: [{ text: 'P' }] }] });
  });
});

describe('stream completion', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('sends nothing without a key', async () => {
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    await expect(streamCompletion({ config: { provider: 'openai', apiKey: '', model: '' }, system: '', prompt: '', onToken: () => {} })).rejects.toThrow(NO_KEY_MESSAGE);
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it('reports a failed status with the first 300 characters of the body', async () => {
    vi.stubGlobal('fetch', async () => new Response('e'.repeat(1000), { status: 401 }));
    await expect(
      streamCompletion({ config: { provider: 'openai', apiKey: 'k', model: '' }, system: '', prompt: '', onToken: () => {} }),
    ).rejects.toThrow(new Error(`AI request failed (401). ${'e'.repeat(300)}`));
  });

  it('never shows the key when the provider echoes it in an error', async () => {
    vi.stubGlobal('fetch', async () => new Response('Incorrect API key provided: sk-live-123.', { status: 401 }));
    await expect(
      streamCompletion({ config: { provider: 'openai', apiKey: 'sk-live-123', model: '' }, system: '', prompt: '', onToken: () => {} }),
    ).rejects.toThrow(new Error('AI request failed (401). Incorrect API key provided: •••.'));
  });

  it('delivers OpenAI tokens in order and nothing for [DONE]', async () => {
    vi.stubGlobal('fetch', async () => new Response(streamOf(['data: {"choices":[{"delta":{"content":"Hel"}}]}\n\ndata: {"choices":[{"delta":{"content":"lo"}}]}\n', 'data: [DONE]\n'])));
    const tokens: string[] = [];
    await streamCompletion({ config: { provider: 'openai', apiKey: 'k', model: '' }, system: '', prompt: '', onToken: (t) => tokens.push(t) });
    expect(tokens).toEqual(['Hel', 'lo']);
  });
});

describe('ask context', () => {
  const hit = (path: string, score: number, over: Partial<SearchHit> = {}): SearchHit => ({ path, line: 1, title: path, heading: '', snippet: `${path} ${score}`, score, ...over });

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
