import type { CompletionRequest } from './providers';
import { fixableInSettings } from './failures';
import { raiseAiProblem } from './notice';

/**
 * The stream completion, with the providers' code loaded on the first request. A failure the
 * AI settings can mend is also raised as an AI problem, whoever made the request.
 */
export const streamCompletion = (request: CompletionRequest): Promise<void> =>
  import('./providers')
    .then((m) => m.streamCompletion(request))
    .catch((e: unknown) => {
      if (fixableInSettings(e)) raiseAiProblem((e as Error).message);
      throw e;
    });
