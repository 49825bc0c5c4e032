/**
 * The one entry point for AI requests: the user's own provider and key, answers
 * streamed token by token. No server of ours stands in between.
 */
import type { AiProvider, AiSettings } from '../storage/types';
import { readEventStream } from './eventStream';
import { AnswerCutError, requestFailure } from './failures';
import type { Wire } from './modelList';
import { providerOf, resolveModel } from './models';
import { resolveKey } from './keyStore';
import { keyLabel } from '../views/actions';

export const NO_KEY_MESSAGE = `No API key set. Add one in Settings (${keyLabel('palette', false)} → AI settings).`;

/** Room for a whole translated note; the providers stop an answer at this many tokens. */
export const ANTHROPIC_MAX_TOKENS = 16384;

export const PROVIDERS: readonly { id: AiProvider; label: string; keyHint: string }[] = [
  { id: 'openai', label: 'OpenAI', keyHint: 'sk-…' },
  { id: 'anthropic', label: 'Anthropic (Claude)', keyHint: 'sk-ant-…' },
  { id: 'google', label: 'Google (Gemini)', keyHint: 'AIza…' },
];

/** The providers' API addresses: a build setting, their public addresses by default. */
export const PROVIDER_BASE: Record<AiProvider, string> = {
  openai: import.meta.env?.VITE_KAVRO_OPENAI_BASE ?? 'https://api.openai.com',
  anthropic: import.meta.env?.VITE_KAVRO_ANTHROPIC_BASE ?? 'https://api.anthropic.com',
  google: import.meta.env?.VITE_KAVRO_GOOGLE_BASE ?? 'https://generativelanguage.googleapis.com',
};

export interface CompletionRequest {
  config: AiSettings;
  system: string;
  prompt: string;
  onToken: (token: string) => void;
  signal?: AbortSignal;
}

/** What one event of a stream carries: a piece of text, and whether the answer hit its token limit. */
export interface StreamEvent {
  text: string | null;
  cut: boolean;
}

export interface ProviderRequest {
  url: string;
  headers: Record<string, string>;
  body: string;
  model: string;
  readEvent: (data: string) => StreamEvent;
}

function parse(data: string): Wire {
  try {
    return JSON.parse(data);
  } catch {
    return undefined;
  }
}

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

export const eventReaders: Record<AiProvider, (data: string) => StreamEvent> = {
  openai: (data) => {
    const choice = data === '[DONE]' ? undefined : parse(data)?.choices?.[0];
    return { text: text(choice?.delta?.content), cut: choice?.finish_reason === 'length' };
  },
  anthropic: (data) => {
    const event = parse(data);
    return {
      text: event?.type === 'content_block_delta' ? text(event.delta?.text) : null,
      cut: event?.type === 'message_delta' && event.delta?.stop_reason === 'max_tokens',
    };
  },
  google: (data) => {
    const candidate = parse(data)?.candidates?.[0];
    return { text: text(candidate?.content?.parts?.[0]?.text), cut: candidate?.finishReason === 'MAX_TOKENS' };
  },
};

/** The headers that carry the key, as each provider's API expects them. */
export function authHeaders(provider: AiProvider, key: string): Record<string, string> {
  if (provider === 'openai') return { Authorization: `Bearer ${key}` };
  if (provider === 'anthropic') {
    return { 'x-api-key': key, 'anthropic-version': '2023-06-01', 'anthropic-dangerous-direct-browser-access': 'true' };
  }
  // In a header, not the address: addresses end up in logs and history.
  return { 'x-goog-api-key': key };
}

/** The HTTP request a provider expects, with the model resolved and `key` as the key. */
export function buildProviderRequest(
  config: AiSettings,
  system: string,
  prompt: string,
  base = PROVIDER_BASE,
  key = config.apiKey,
): ProviderRequest {
  const provider = providerOf(config.provider);
  const model = resolveModel(config);
  const headers = { 'Content-Type': 'application/json', ...authHeaders(provider, key) };
  if (provider === 'openai') {
    return {
      url: `${base.openai}/v1/chat/completions`,
      headers,
      model,
      body: JSON.stringify({
        model,
        stream: true,
        messages: [
          { role: 'system', content: system },
          { role: 'user', content: prompt },
        ],
      }),
      readEvent: eventReaders.openai,
    };
  }
  if (provider === 'anthropic') {
    return {
      url: `${base.anthropic}/v1/messages`,
      headers,
      model,
      body: JSON.stringify({
        model,
        max_tokens: ANTHROPIC_MAX_TOKENS,
        stream: true,
        system,
        messages: [{ role: 'user', content: prompt }],
      }),
      readEvent: eventReaders.anthropic,
    };
  }
  return {
    url: `${base.google}/v1beta/models/${encodeURIComponent(model)}:streamGenerateContent?alt=sse`,
    headers,
    model,
    body: JSON.stringify({
      systemInstruction: { parts: [{ text: system }] },
      contents: [{ parts: [{ text: prompt }] }],
    }),
    readEvent: eventReaders.google,
  };
}

/** The start of a failed response's text, never showing the key (a provider may echo it back). */
export async function errorBody(response: Response, key: string): Promise<string> {
  try {
    const body = await response.text();
    return (key ? body.split(key).join('•••') : body).slice(0, 300);
  } catch {
    return '';
  }
}

/**
 * Streams an answer; resolves when the stream ends or is aborted. Rejects with a message for
 * the user, and with `AnswerCutError` after the last token when the answer hit the token limit.
 */
export async function streamCompletion({ config, system, prompt, onToken, signal }: CompletionRequest): Promise<void> {
  const key = await resolveKey(config);
  if (!key) throw new Error(NO_KEY_MESSAGE);
  const request = buildProviderRequest(config, system, prompt, PROVIDER_BASE, key);
  const response = await fetch(request.url, { method: 'POST', headers: request.headers, body: request.body, signal });
  if (!response.ok) {
    throw requestFailure(providerOf(config.provider), request.model, response.status, await errorBody(response, key));
  }
  let cut = false;
  await readEventStream(response.body, signal, (data) => {
    const event = request.readEvent(data);
    if (event.text !== null) onToken(event.text);
    cut ||= event.cut;
  });
  if (cut && !signal?.aborted) throw new AnswerCutError();
}
