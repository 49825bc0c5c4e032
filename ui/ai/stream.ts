import type { CompletionRequest } from './providers';

/** The stream completion, with the providers' code loaded on the first request. */
export const streamCompletion = (request: CompletionRequest): Promise<void> =>
  import('./providers').then((m) => m.streamCompletion(request));
