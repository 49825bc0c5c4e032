// A small Streamable HTTP front for kavro-mcp, which speaks MCP over stdio only, so that tools
// that test servers over HTTP (the conformance suite) can reach it. It plays the HTTP layer an
// MCP server needs and nothing more: a kavro-mcp process per initialize session, one shared
// process for the stateless 2026-07-28 requests, the status codes and headers that layer owns,
// and notifications on the session's GET stream or on a subscriptions/listen stream.
//
//   node forwarder.mjs <kavro-mcp> <notes folder> [port]   prints the URL it serves
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { createServer } from 'node:http';
import { createInterface } from 'node:readline';

const VERSION_KEY = 'io.modelcontextprotocol/protocolVersion';
const SUBSCRIPTION_KEY = 'io.modelcontextprotocol/subscriptionId';
const LOCAL_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]']);

// HTTP status of a JSON-RPC error, as the transport gives it.
function statusOf(reply) {
  const code = reply?.error?.code;
  if (code === undefined) return 200;
  if (code === -32601) return 404;
  if ([-32700, -32600, -32602, -32020, -32021, -32022].includes(code)) return 400;
  return 500;
}

// One kavro-mcp process; requests get ids of their own so clients' ids never collide.
class Child {
  constructor(command, args, env) {
    this.proc = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'ignore'] });
    this.pending = new Map();
    this.listeners = new Set();
    this.next = 1;
    createInterface({ input: this.proc.stdout }).on('line', (line) => {
      let message;
      try {
        message = JSON.parse(line);
      } catch {
        return;
      }
      if (message.id !== undefined && message.method === undefined && this.pending.has(message.id)) {
        const { resolve, id } = this.pending.get(message.id);
        this.pending.delete(message.id);
        resolve({ ...message, id });
      } else if (message.method) {
        for (const listener of this.listeners) listener(message);
      }
    });
  }
  request(message) {
    const inner = `f${this.next++}`;
    return {
      inner,
      reply: new Promise((resolve) => {
        this.pending.set(inner, { resolve, id: message.id });
        this.write({ ...message, id: inner });
      }),
    };
  }
  write(message) {
    this.proc.stdin.write(JSON.stringify(message) + '\n');
  }
  close() {
    this.proc.stdin.end();
  }
}

function send(res, status, body, headers = {}) {
  res.writeHead(status, { 'Content-Type': 'application/json', ...headers });
  res.end(body === undefined ? undefined : JSON.stringify(body));
}

function openStream(res, headers = {}) {
  res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache', ...headers });
  res.flushHeaders();
  return (message) => res.write(`event: message\ndata: ${JSON.stringify(message)}\n\n`);
}

function readBody(req) {
  return new Promise((resolve) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => resolve(body));
  });
}

// What the HTTP layer refuses before kavro-mcp sees a request.
function headerError(req, message) {
  const host = (req.headers.host ?? '').replace(/:\d+$/, '');
  const origin = req.headers.origin;
  if (!LOCAL_HOSTS.has(host)) return [403, 'Host is not this computer'];
  if (origin !== undefined) {
    let originHost;
    try {
      originHost = new URL(origin).host.replace(/:\d+$/, '');
    } catch {
      originHost = '';
    }
    if (!LOCAL_HOSTS.has(originHost)) return [403, 'Origin is not this computer'];
  }
  if (!message || Array.isArray(message) || message.method === undefined) return null;
  const metaVersion = message.params?._meta?.[VERSION_KEY];
  const headerVersion = req.headers['mcp-protocol-version']?.trim();
  if (metaVersion !== undefined && headerVersion !== metaVersion)
    return [400, 'Header mismatch: MCP-Protocol-Version does not match the request', -32020];
  // The stateless revision names the method, and the tool, prompt or resource, in headers too.
  const stateless = headerVersion === '2026-07-28';
  const method = req.headers['mcp-method'];
  if ((stateless || method !== undefined) && method?.trim() !== message.method)
    return [400, 'Header mismatch: Mcp-Method does not match the request', -32020];
  const name = req.headers['mcp-name'];
  const named = ['tools/call', 'prompts/get'].includes(message.method)
    ? message.params?.name
    : message.method === 'resources/read'
      ? message.params?.uri
      : undefined;
  if ((stateless && named !== undefined) || name !== undefined)
    if (name?.trim() !== named) return [400, 'Header mismatch: Mcp-Name does not match the request', -32020];
  return null;
}

export function startForwarder({ command, args, env, port = 0 }) {
  const sessions = new Map(); // session id -> { child, stream, queued }
  let stateless = null;
  const statelessChild = () => {
    if (!stateless) {
      stateless = new Child(command, args, env);
      stateless.streams = new Map(); // inner listen id -> write
      stateless.listeners.add((message) => {
        const inner = message.params?._meta?.[SUBSCRIPTION_KEY];
        const stream = stateless.streams.get(inner);
        if (stream) stream(message);
      });
    }
    return stateless;
  };

  const server = createServer(async (req, res) => {
    const body = await readBody(req);
    let message;
    if (req.method === 'POST') {
      try {
        message = JSON.parse(body);
      } catch {
        return send(res, 400, { jsonrpc: '2.0', id: null, error: { code: -32700, message: 'Parse error' } });
      }
    }
    const refused = headerError(req, message);
    if (refused) {
      const [status, text, code = -32600] = refused;
      return send(res, status, { jsonrpc: '2.0', id: message?.id ?? null, error: { code, message: text } });
    }
    const sessionId = req.headers['mcp-session-id'];
    const session = sessionId ? sessions.get(sessionId) : undefined;
    if (sessionId && !session)
      return send(res, 404, { jsonrpc: '2.0', id: null, error: { code: -32001, message: 'Session not found' } });

    if (req.method === 'GET') {
      if (!session) return send(res, 405, undefined, { Allow: 'POST' });
      session.stream = openStream(res);
      for (const queued of session.queued.splice(0)) session.stream(queued);
      req.on('close', () => (session.stream = null));
      return;
    }
    if (req.method === 'DELETE') {
      if (!session) return send(res, 405, undefined, { Allow: 'POST' });
      session.child.close();
      sessions.delete(sessionId);
      return send(res, 200);
    }
    if (req.method !== 'POST') return send(res, 405, undefined, { Allow: 'GET, POST, DELETE' });

    const isRequest = message && !Array.isArray(message) && message.method !== undefined && message.id !== undefined;
    if (
      !session &&
      isRequest &&
      message.method === 'initialize' &&
      message.params?._meta?.[VERSION_KEY] === undefined
    ) {
      const child = new Child(command, args, env);
      const { reply } = child.request(message);
      const answer = await reply;
      if (answer.error) {
        child.close();
        return send(res, statusOf(answer), answer);
      }
      const id = randomUUID();
      const created = { child, stream: null, queued: [] };
      child.listeners.add((n) => (created.stream ? created.stream(n) : created.queued.push(n)));
      sessions.set(id, created);
      return send(res, 200, answer, { 'Mcp-Session-Id': id });
    }
    // Without a session only the stateless revision is served; its requests say so in a header.
    const stateless2026 =
      message?.params?._meta?.[VERSION_KEY] !== undefined ||
      req.headers['mcp-protocol-version']?.trim() === '2026-07-28';
    if (!session && !stateless2026 && isRequest)
      return send(res, 400, {
        jsonrpc: '2.0',
        id: message.id,
        error: { code: -32000, message: 'Bad Request: no session; initialize first' },
      });
    const child = session ? session.child : statelessChild();
    if (!isRequest) {
      if (message?.method === 'notifications/cancelled' && child === stateless) return send(res, 202);
      child.write(message);
      return send(res, 202);
    }
    if (message.method === 'subscriptions/listen' && child === stateless) {
      const { inner, reply } = child.request(message);
      const write = openStream(res);
      child.streams.set(inner, (n) => {
        const meta = { ...n.params?._meta, [SUBSCRIPTION_KEY]: message.id };
        write({ ...n, params: { ...n.params, _meta: meta } });
      });
      req.on('close', () => {
        child.streams.delete(inner);
        child.write({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: inner } });
      });
      reply.then((answer) => {
        if (answer.error) write(answer);
        res.end();
      });
      return;
    }
    const answer = await child.request(message).reply;
    send(res, statusOf(answer), answer);
  });

  return new Promise((resolve) => {
    server.listen(port, '127.0.0.1', () => {
      const url = `http://localhost:${server.address().port}/mcp`;
      resolve({
        url,
        close: () =>
          new Promise((done) => {
            for (const s of sessions.values()) s.child.close();
            stateless?.close();
            server.closeAllConnections?.();
            server.close(() => done());
          }),
      });
    });
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [command, notes, port] = process.argv.slice(2);
  const forwarder = await startForwarder({ command, args: [notes], env: process.env, port: Number(port ?? 0) });
  console.log(forwarder.url);
}
