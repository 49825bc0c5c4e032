/**
 * The models a key can use, from the provider's own model list: text-generation models only,
 * newest first. Fetched through the same base addresses as the requests.
 */
import type { AiProvider } from '../storage/types';
import { PROVIDER_BASE, authHeaders, errorBody } from './providers';
import { PROVIDER_NAMES, keyRefusal } from './failures';

export interface ListedModel {
  id: string;
  /** The provider's display name, when it gives one that differs from the id. */
  label?: string;
}

// Models of other kinds that share the lists: speech, images, video, embeddings, moderation,
// and the live and agent variants that do not answer a plain streamed message.
const NOT_TEXT =
  /embed|whisper|tts|dall-e|image|imagen|veo|sora|banana|audio|realtime|transcri|translat|moderation|search|computer-use|codex|live|aqa|omni|robotics/i;

function label(id: string, name: unknown): Pick<ListedModel, 'label'> {
  return typeof name === 'string' && name && name !== id ? { label: name } : {};
}

function versionOf(id: string): number[] {
  return (/(\d+(?:\.\d+)*)/.exec(id)?.[1] ?? '0').split('.').map(Number);
}

function newerVersionFirst(a: string, b: string): number {
  const va = versionOf(a);
  const vb = versionOf(b);
  for (let i = 0; i < Math.max(va.length, vb.length); i++) {
    const d = (vb[i] ?? 0) - (va[i] ?? 0);
    if (d) return d;
  }
  return 0;
}

/** A provider's answer as parsed JSON: each field is checked before it is used. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- checked field by field instead of typed
export type Wire = any;

/** The list from a provider's answer; `today` is YYYY-MM-DD, to leave out models already shut down. */
export function readModelList(provider: AiProvider, json: Wire, today: string): ListedModel[] {
  if (provider === 'openai') {
    const data: Wire[] = Array.isArray(json?.data) ? json.data : [];
    return data
      .filter((m) => typeof m?.id === 'string' && /^(gpt-|o\d|chatgpt-)/.test(m.id) && !NOT_TEXT.test(m.id))
      .filter((m) => !(typeof m.shutdown_date === 'string' && m.shutdown_date <= today))
      .sort((a, b) => (Number(b.created) || 0) - (Number(a.created) || 0))
      .map((m) => ({ id: m.id }));
  }
  if (provider === 'anthropic') {
    const data: Wire[] = Array.isArray(json?.data) ? json.data : [];
    return data
      .filter((m) => typeof m?.id === 'string' && !NOT_TEXT.test(m.id))
      .sort((a, b) => (Date.parse(b.created_at) || 0) - (Date.parse(a.created_at) || 0))
      .map((m) => ({ id: m.id, ...label(m.id, m.display_name) }));
  }
  const models: Wire[] = Array.isArray(json?.models) ? json.models : [];
  return (
    models
      .filter((m) => typeof m?.name === 'string' && Array.isArray(m.supportedGenerationMethods))
      .filter((m) =>
        m.supportedGenerationMethods.some((g: unknown) => g === 'generateContent' || g === 'streamGenerateContent'),
      )
      .map((m) => ({ id: (m.name as string).replace(/^models\//, ''), name: m.displayName }))
      .filter((m) => m.id.startsWith('gemini') && !NOT_TEXT.test(m.id))
      // Google gives no dates; the version in the name orders the families, newest first.
      .sort((a, b) => newerVersionFirst(a.id, b.id))
      .map((m) => ({ id: m.id, ...label(m.id, m.name) }))
  );
}

const LIST_PATHS: Record<AiProvider, string> = {
  openai: '/v1/models',
  anthropic: '/v1/models?limit=1000',
  google: '/v1beta/models?pageSize=1000',
};

/** Asks the provider which models `key` can use. Rejects with a message for the user. */
export async function listModels(
  provider: AiProvider,
  key: string,
  {
    signal,
    base = PROVIDER_BASE,
    now = new Date(),
  }: { signal?: AbortSignal; base?: Record<AiProvider, string>; now?: Date } = {},
): Promise<ListedModel[]> {
  const response = await fetch(base[provider] + LIST_PATHS[provider], { headers: authHeaders(provider, key), signal });
  if (!response.ok) {
    const body = await errorBody(response, key);
    const refused = keyRefusal(provider, response.status, body);
    if (refused) throw refused;
    throw new Error(
      `${PROVIDER_NAMES[provider]} did not list its models (${response.status}). You can still type a model name.`,
    );
  }
  return readModelList(provider, await response.json(), now.toISOString().slice(0, 10));
}
