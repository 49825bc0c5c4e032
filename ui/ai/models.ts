/**
 * Which model a request uses. An empty model in the settings means "the provider's current
 * default", looked up when a request starts, so a newer default reaches every user who
 * never chose a model; a stored name known to be retired is cleared back to that default.
 */
import type { AiProvider, AiSettings } from '../storage/types';

const env: Record<string, string | undefined> = import.meta.env ?? {};

/**
 * Each provider's small, fast model: a build setting like the base addresses.
 * Chosen 2026-12-21 from the providers' own documentation:
 * - OpenAI: developers.openai.com/api/docs/models/gpt-6-luna and the deprecations page
 *   (GPT-6 Luna is the named replacement for gpt-4o-mini and gpt-5-nano);
 * - Anthropic: platform.claude.com/docs, the models overview and API primer ("For fast,
 *   cost-effective tasks: Claude Haiku 5.5");
 * - Google: ai.google.dev/gemini-api/docs/models (Gemini 3.8 Flash, the current stable Flash).
 */
export const DEFAULT_MODELS: Readonly<Record<AiProvider, string>> = {
  openai: env.VITE_KAVRO_OPENAI_MODEL || 'gpt-6-luna',
  anthropic: env.VITE_KAVRO_ANTHROPIC_MODEL || 'claude-haiku-5-5',
  google: env.VITE_KAVRO_GOOGLE_MODEL || 'gemini-3.8-flash',
};

/**
 * Names the providers no longer serve (or shut down within weeks of this table), including
 * the defaults that earlier versions wrote into the settings on every save.
 */
const RETIRED_MODELS: ReadonlySet<string> = new Set([
  // OpenAI: shut down 2026-10-23 and 2026-12-11; the 4o and 4.1 families on 2027-01-14.
  'gpt-3.5-turbo',
  'gpt-3.5-turbo-0125',
  'gpt-4',
  'gpt-4-0613',
  'gpt-4-1106-preview',
  'gpt-4-turbo',
  'gpt-4-turbo-2024-04-09',
  'gpt-4o-2024-05-13',
  'o1',
  'o1-mini',
  'o1-pro',
  'o3',
  'o3-mini',
  'o4-mini',
  'gpt-4.1-nano',
  'gpt-5',
  'gpt-5-mini',
  'gpt-5-nano',
  'gpt-4o',
  'gpt-4o-mini',
  'gpt-4.1',
  'gpt-4.1-mini',
  // Anthropic: Claude 3.5 Haiku retired 2026-02-19, the older families before it.
  'claude-3-5-haiku-latest',
  'claude-3-5-haiku-20241022',
  'claude-3-5-sonnet-latest',
  'claude-3-5-sonnet-20241022',
  'claude-3-5-sonnet-20240620',
  'claude-3-opus-latest',
  'claude-3-opus-20240229',
  'claude-3-sonnet-20240229',
  'claude-2.1',
  'claude-2.0',
  'claude-instant-1.2',
  // Google: the 1.x families and 2.0 Flash-Lite.
  'gemini-1.5-flash',
  'gemini-1.5-flash-latest',
  'gemini-1.5-flash-8b',
  'gemini-1.5-pro',
  'gemini-1.5-pro-latest',
  'gemini-1.0-pro',
  'gemini-pro',
  'gemini-2.0-flash-lite',
]);

/** Anything that is not "openai" or "anthropic" is served as Google. */
export function providerOf(provider: string): AiProvider {
  return provider === 'openai' || provider === 'anthropic' ? provider : 'google';
}

export function defaultModel(provider: string): string {
  return DEFAULT_MODELS[providerOf(provider)];
}

export function isRetiredModel(model: string): boolean {
  return RETIRED_MODELS.has(model.trim().replace(/^models\//, ''));
}

/** The model a request sends: the chosen one, or the provider's default at this moment. */
export function resolveModel(config: Pick<AiSettings, 'provider' | 'model'>): string {
  return config.model.trim() || defaultModel(config.provider);
}

/** Stored AI settings made current: a retired model name gives way to the provider's default. */
export function migrateAiSettings<T extends Pick<AiSettings, 'model'>>(ai: T): T {
  return typeof ai.model === 'string' && isRetiredModel(ai.model) ? { ...ai, model: '' } : ai;
}
