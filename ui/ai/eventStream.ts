/**
 * Reads a server-sent event stream: UTF-8 decoded across chunk boundaries, split at
 * line feeds, each complete "data:" line handed on as soon as it arrives.
 */
export async function readEventStream(
  body: ReadableStream<Uint8Array> | null,
  signal: AbortSignal | undefined,
  onData: (data: string) => void,
): Promise<void> {
  if (!body) return;
  const reader = body.getReader();
  const decoder = new TextDecoder('utf-8');
  let buffer = '';
  try {
    for (;;) {
      if (signal?.aborted) {
        await reader.cancel().catch(() => {});
        return;
      }
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch (e) {
        // An abort during the stream ends it quietly with what arrived so far.
        if (signal?.aborted) return;
        throw e;
      }
      if (chunk.done) return;
      buffer += decoder.decode(chunk.value, { stream: true });
      const lines = buffer.split('\n');
      buffer = lines.pop() ?? '';
      for (const raw of lines) {
        const line = raw.trim();
        if (line.startsWith('data:')) onData(line.slice(5).trim());
      }
    }
  } finally {
    reader.releaseLock();
  }
}
