/**
 * The one entry point for AI requests: the user's own provider and key, answers
 * streamed token by token. No server of ours stands in between.
 */
import type { AiProvider, AiSettings } from '../storage/types';
import { readEventStream } from './eventStream';

export const NO_KEY_MESSAGE = 'No API key set. Add one in Settings (⌘K → AI settings).';

export const PROVIDERS: readonly { id: AiProvider; label: string; defaultModel: string; keyHint: string }[] = [
  { id: 'openai', label: 'OpenAI', defaultModel: 'gpt-4o-mini', keyHint: 'sk-…' },
  { id: 'anthropic', label: 'Anthropic (Claude)', defaultModel: 'claude-3-5-haiku-latest', keyHint: 'sk-ant-…' },
  { id: 'google', label: 'Google (Gemini)', defaultModel: 'gemini-1.5-flash', keyHint: 'AIza…' },
];

/** The providers' API addresses: a build setting, their public addresses by default. */
export const PROVIDER_BASE: Record<AiProvider, string> = {
  openai: import.meta.env?.VITE_KAVRO_OPENAI_BASE ?? 'https://api.openai.com',
  anthropic: import.meta.env?.VITE_KAVRO_ANTHROPIC_BASE ?? 'https://api.anthropic.com',
  google: import.meta.env?.VITE_KAVRO_GOOGLE_BASE ?? 'https://generativelanguage.googleapis.com',
};

/** Anything that is not "openai" or "anthropic" is served as Google. */
export function providerOf(provider: string): AiProvider {
  return provider === 'openai' || provider === 'anthropic' ? provider : 'google';
}

export function defaultModel(provider: string): string {
  const id = providerOf(provider);
  return PROVIDERS.find((p) => p.id === id)!.defaultModel;
}

export interface CompletionRequest {
  config: AiSettings;
  system: string;
  prompt: string;
  onToken: (token: string) => void;
  signal?: AbortSignal;
}

export interface ProviderRequest {
  url: string;
  headers: Record<string, string>;
  body: string;
  readEvent: (data: string) => string | null;
}

function parse(data: string): any {
  try {
    return JSON.parse(data);
  } catch {
    return undefined;
  }
}

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

export const eventReaders: Record<AiProvider, (data: string) => string | null> = {
  openai: (data) => (data === '[DONE]' ? null : text(parse(data)?.choices?.[0]?.delta?.content)),
  anthropic: (data) => {
    const event = parse(data);
    return event?.type === 'content_block_delta' ? text(event.delta?.text) : null;
  },
  google: (data) => text(parse(data)?.candidates?.[0]?.content?.parts?.[0]?.text),
};

/** The HTTP request a provider expects, with the model defaulted. */
export function buildProviderRequest(config: AiSettings, system: string, prompt: string, base = PROVIDER_BASE): ProviderRequest {
  const provider = providerOf(config.provider);
  const model = config.model || defaultModel(provider);
  const json = { 'Content-Type': 'application/json' };
  if (provider === 'openai') {
    return {
      url: `${base.openai}/v1/chat/completions`,
      headers: { ...json, Authorization: `Bearer ${config.apiKey}` },
      body: JSON.stringify({ model, stream: true, messages: [{ role: 'system', content: system }, { role: 'user', content: prompt }] }),
      readEvent: eventReaders.openai,
    };
  }
  if (provider === 'anthropic') {
    return {
      url: `${base.anthropic}/v1/messages`,
      headers: { ...json, 'x-api-key': config.apiKey, 'anthropic-version': '2023-06-01', 'anthropic-dangerous-direct-browser-access': 'true' },
      body: JSON.stringify({ model, max_tokens: 2048, stream: true, system, messages: [{ role: 'user', content: prompt }] }),
      readEvent: eventReaders.anthropic,
    };
  }
  return {
    url: `${base.google}/v1beta/models/${encodeURIComponent(model)}:streamGenerateContent?alt=sse&key=${encodeURIComponent(config.apiKey)}`,
    headers: json,
    body: JSON.stringify({ systemInstruction: { parts: [{ text: system }] }, contents: [{ parts: [{ text: prompt }] }] }),
    readEvent: eventReaders.google,
  };
}

/** Streams an answer; resolves when the stream ends or is aborted, rejects with a message for the user. */
export async function streamCompletion({ config, system, prompt, onToken, signal }: CompletionRequest): Promise<void> {
  if (!config.apiKey) throw new Error(NO_KEY_MESSAGE);
  const request = buildProviderRequest(config, system, prompt);
  const response = await fetch(request.url, { method: 'POST', headers: request.headers, body: request.body, signal });
  if (!response.ok) {
    let body = '';
    try {
      // A provider may echo the key back in its error; the message must never show it.
      body = (await response.text()).split(config.apiKey).join('•••').slice(0, 300);
    } catch {
      body = '';
    }
    throw new Error(`AI request failed (${response.status}). ${body}`);
  }
  await readEventStream(response.body, signal, (data) => {
    const token = request.readEvent(data);
    if (token !== null) onToken(token);
  });
}
