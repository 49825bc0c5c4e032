/**
 * Where the AI key lives. Inside the desktop host it is kept in the system keyring and the
 * settings only remember that it is there; the page asks the host for it when a request
 * starts. In a browser, or without a keyring service, it stays in the settings.
 */
import { callHost } from '../storage/bridge';
import type { AiSettings } from '../storage/types';

/** True when a key is set, wherever it is kept. */
export function hasKey(config: AiSettings): boolean {
  return config.apiKey !== '' || config.keyInKeyring === true;
}

/** The key for a request: the one in the settings, or the keyring's. */
export async function resolveKey(config: AiSettings): Promise<string> {
  if (config.apiKey) return config.apiKey;
  if (!config.keyInKeyring) return '';
  const key = await callHost<string | null>('get_ai_key');
  return typeof key === 'string' ? key : '';
}
