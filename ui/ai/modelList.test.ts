// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { listModels, readModelList } from './modelList';

describe('model lists', () => {
  it.each([
    [
      'openai',
      {
        data: [
          { id: 'gpt-5.6-luna', created: 2 },
          { id: 'text-embedding-3-small', created: 9 },
          { id: 'gpt-6-luna', created: 5 },
          { id: 'gpt-4o-mini', created: 1, shutdown_date: '2026-12-20' },
          { id: 'gpt-4.1', created: 1, shutdown_date: '2027-01-14' },
          { id: 'gpt-realtime', created: 8 },
          { id: 'dall-e-3', created: 7 },
          { id: 'o9', created: 6 },
        ],
      },
      ['o9', 'gpt-6-luna', 'gpt-5.6-luna', 'gpt-4.1'],
    ],
    [
      'anthropic',
      {
        data: [
          { id: 'claude-sonnet-5-5', display_name: 'Claude Sonnet 5.5', created_at: '2026-06-10T00:00:00Z' },
          { id: 'claude-haiku-5-5', display_name: 'Claude Haiku 5.5', created_at: '2026-10-07T00:00:00Z' },
        ],
      },
      ['claude-haiku-5-5', 'claude-sonnet-5-5'],
    ],
    [
      'google',
      {
        models: [
          { name: 'models/gemini-3.5-flash', supportedGenerationMethods: ['generateContent'] },
          { name: 'models/gemini-embedding-001', supportedGenerationMethods: ['embedContent'] },
          { name: 'models/gemini-3.10-flash', supportedGenerationMethods: ['generateContent'] },
          { name: 'models/gemini-3.8-flash-tts', supportedGenerationMethods: ['generateContent'] },
          { name: 'models/gemini-3.8-flash', supportedGenerationMethods: ['generateContent'] },
          { name: 'models/text-bison-001', supportedGenerationMethods: ['generateText'] },
        ],
      },
      ['gemini-3.10-flash', 'gemini-3.8-flash', 'gemini-3.5-flash'],
    ],
    ['google', { error: 'not a list' }, []],
  ] as const)('%s: text models only, newest first', (provider, json, ids) => {
    expect(readModelList(provider, json, '2026-12-21').map((m) => m.id)).toEqual(ids);
  });

  it('keeps the display name when it says more than the id', () => {
    expect(
      readModelList(
        'anthropic',
        { data: [{ id: 'claude-haiku-5-5', display_name: 'Claude Haiku 5.5', created_at: '' }] },
        '2026-12-21',
      ),
    ).toEqual([{ id: 'claude-haiku-5-5', label: 'Claude Haiku 5.5' }]);
  });
});

describe('listing models', () => {
  afterEach(() => vi.unstubAllGlobals());
  const base = { openai: 'http://o', anthropic: 'http://a', google: 'http://g' };

  it('asks with the key in the provider’s header, never in the address', async () => {
    const seen: [string, Record<string, string>][] = [];
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      seen.push([url, init.headers as Record<string, string>]);
      return Response.json({ models: [], data: [] });
    });
    for (const provider of ['openai', 'anthropic', 'google'] as const) await listModels(provider, 'key-1', { base });
    expect(seen).toEqual([
      ['http://o/v1/models', { Authorization: 'Bearer key-1' }],
      [
        'http://a/v1/models?limit=1000',
        {
          'x-api-key': 'key-1',
          'anthropic-version': '2023-06-01',
          'anthropic-dangerous-direct-browser-access': 'true',
        },
      ],
      ['http://g/v1beta/models?pageSize=1000', { 'x-goog-api-key': 'key-1' }],
    ]);
  });

  it.each([
    [401, 'Anthropic refused the API key (401). Check the key in AI settings.'],
    [503, 'Anthropic did not list its models (503). You can still type a model name.'],
  ])('a %i says what it means', async (status, message) => {
    vi.stubGlobal('fetch', async () => new Response('{}', { status }));
    await expect(listModels('anthropic', 'k', { base })).rejects.toHaveProperty('message', message);
  });
});
