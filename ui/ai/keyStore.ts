/**
 * Where the AI key lives. Inside the desktop host it is kept in the system keyring and the
 * settings only remember that it is there; the page asks the host for it when a request
 * starts. In a browser, or without a keyring service, it stays in the settings.
 */
import { callHost, isInHost } from '../storage/bridge';
import type { AiSettings } from '../storage/types';

export const NO_KEYRING_WARNING =
  'No system keyring is running, so your key is kept in Kavro’s own storage on this computer. Start GNOME Keyring or KWallet to keep it in the keyring instead.';

/** Where a key is kept: in the keyring, or in the settings (with a warning inside the host). */
export interface KeyPlace {
  keyring: boolean;
  warning: string | null;
}

/** True when a key is set, wherever it is kept. */
export function hasKey(config: AiSettings): boolean {
  return config.apiKey !== '' || config.keyInKeyring === true;
}

async function keyringKey(): Promise<string> {
  const key = await callHost<string | null>('get_ai_key');
  return typeof key === 'string' ? key : '';
}

/** The key for a request: the one in the settings, or the keyring's. */
export async function resolveKey(config: AiSettings): Promise<string> {
  if (config.apiKey) return config.apiKey;
  return config.keyInKeyring ? keyringKey() : '';
}

/** The saved key and where keys go from here; asking the keyring also tells whether one runs. */
export async function keyPlace(config: AiSettings): Promise<{ key: string; place: KeyPlace }> {
  if (!isInHost()) return { key: config.apiKey, place: { keyring: false, warning: null } };
  try {
    const stored = await keyringKey();
    return { key: config.apiKey || (config.keyInKeyring ? stored : ''), place: { keyring: true, warning: null } };
  } catch {
    return { key: config.apiKey, place: { keyring: false, warning: NO_KEYRING_WARNING } };
  }
}

/**
 * Keeps `key` (an empty key removes it) and gives the settings' fields for it: in the host's
 * keyring when one runs, else in the settings.
 */
export async function storeKey(key: string): Promise<Pick<AiSettings, 'apiKey' | 'keyInKeyring'>> {
  if (!isInHost()) return { apiKey: key, keyInKeyring: false };
  try {
    await callHost('set_ai_key', { key });
    return { apiKey: '', keyInKeyring: key !== '' };
  } catch {
    return { apiKey: key, keyInKeyring: false };
  }
}

/**
 * Inside the host, moves a key that earlier versions kept in the settings into the keyring;
 * `current` reads the settings again, so a key changed meanwhile is left alone.
 */
export async function moveKeyIntoKeyring(current: () => AiSettings, save: (ai: AiSettings) => void): Promise<void> {
  const key = current().apiKey;
  if (!key || !isInHost()) return;
  const kept = await storeKey(key);
  if (kept.keyInKeyring && current().apiKey === key) save({ ...current(), ...kept });
}
