/** What a failed or cut AI request tells the user, and whether the AI settings can fix it. */
import type { AiProvider } from '../storage/types';

export const PROVIDER_NAMES: Readonly<Record<AiProvider, string>> = {
  openai: 'OpenAI',
  anthropic: 'Anthropic',
  google: 'Google',
};

export const CUT_MESSAGE = 'The answer was cut off: it reached the provider’s length limit.';

/** A request failure; `fixInSettings` when choosing another model or key would mend it. */
export class AiRequestError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly fixInSettings = false,
  ) {
    super(message);
    this.name = 'AiRequestError';
  }
}

/** The answer stopped at the token limit; what arrived was delivered before this is thrown. */
export class AnswerCutError extends Error {
  constructor() {
    super(CUT_MESSAGE);
    this.name = 'AnswerCutError';
  }
}

export function isAnswerCut(e: unknown): e is AnswerCutError {
  return e instanceof AnswerCutError;
}

export function fixableInSettings(e: unknown): boolean {
  return e instanceof AiRequestError && e.fixInSettings;
}

const MODEL_GONE =
  /model_not_found|not_found_error|(model|models\/).*(not found|does not exist|is not supported|no longer)/i;
const KEY_REFUSED = /API_KEY_INVALID|API key not valid|invalid[ _-]?api[ _-]?key|invalid x-api-key/i;

/** The error for a refused key, or null when the response says something else. */
export function keyRefusal(provider: AiProvider, status: number, body: string): AiRequestError | null {
  if (status === 401 || status === 403 || (status === 400 && KEY_REFUSED.test(body))) {
    return new AiRequestError(
      `${PROVIDER_NAMES[provider]} refused the API key (${status}). Check the key in AI settings.`,
      status,
      true,
    );
  }
  return null;
}

/**
 * The error for a response that was not a success. `body` is the start of the response text
 * with the key already blanked out.
 */
export function requestFailure(provider: AiProvider, model: string, status: number, body: string): AiRequestError {
  const name = PROVIDER_NAMES[provider];
  if (status === 404 || (status === 400 && MODEL_GONE.test(body))) {
    return new AiRequestError(
      `The model ${model} is no longer offered by ${name}. Choose another in AI settings.`,
      status,
      true,
    );
  }
  const refused = keyRefusal(provider, status, body);
  if (refused) return refused;
  if (status === 429) {
    return new AiRequestError(`${name} is rate-limiting requests (429). Wait a moment, then try again.`, status);
  }
  return new AiRequestError(`AI request failed (${status}). ${body}`, status);
}
