// Drives the real Kavro host window through WebKitWebDriver (Debian's webkit2gtk-driver)
// with a small W3C WebDriver client over fetch. Each host gets its own HOME, so its
// settings, notes folder and website data start fresh unless a test passes one in.
//
//   const host = await launchHost();            // fresh HOME (or { home, env, prepareHome, binary })
//   await host.eval('document.title');           // an expression; promises are awaited
//   await host.evalAsync('done(1 + args[0])', 2); // a body that calls done(value)
//   await host.invokeHost('list_notes');         // throws HostCommandError with .rejection
//   await host.synced();                         // the page's saves have reached the database and the files
//   await host.click('#id'); await host.type('text', '#id'); await host.screenshot(file);
//   await host.press('n', 'Control');           // a key with modifiers held
//   host.windows();                              // X ids of its visible windows (dialogs too)
//   await host.restart();                        // same HOME, new process
//   process.kill(host.pid, 'SIGTERM'); await host.reopen();  // after it quit by itself
//   await host.close();
// host.home, host.notesDir, host.dataDir and host.settingsFile name its folders and files.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtemp, readFile, writeFile, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
export const buildDir = resolve(process.env.KAVRO_BUILD_DIR ?? join(here, '../../build'));
export const hostBinary = join(buildDir, 'bin', 'kavro');
export const appUrl = 'kavro://localhost/app/';

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

/** A rejection of a host command; `rejection` is exactly what the page's promise rejected with. */
export class HostCommandError extends Error {
  constructor(command, rejection) {
    super(`${command} was rejected: ${typeof rejection === 'string' ? rejection : JSON.stringify(rejection)}`);
    this.command = command;
    this.rejection = rejection;
  }
}

/** A loopback port nobody listens on right now. */
export async function freePort() {
  const server = createServer();
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  await new Promise((ok) => server.close(ok));
  return port;
}

/** Polls `check` until it returns a truthy value (which is returned) or the time is up. */
export async function waitUntil(check, { timeout = 10000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
    await sleep(interval);
  }
}

/** This process's environment moved onto `home`: nothing of the user's desktop leaks in. */
export function homeEnv(home) {
  return {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    GSETTINGS_BACKEND: 'memory',
    NO_AT_BRIDGE: '1',
  };
}

class Driver {
  constructor(env) {
    this.env = env;
    this.log = '';
  }

  async start() {
    this.port = await freePort();
    this.process = spawn('WebKitWebDriver', [`--port=${this.port}`], {
      env: this.env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const keep = (chunk) => {
      this.log = (this.log + chunk).slice(-20000);
    };
    this.process.stdout.on('data', keep);
    this.process.stderr.on('data', keep);
    this.exited = new Promise((ok) => this.process.once('exit', ok));
    await waitUntil(async () => (await this.request('GET', '/status')).ready, { what: 'WebKitWebDriver to start' });
  }

  async request(method, path, body) {
    const res = await fetch(`http://127.0.0.1:${this.port}${path}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await res.json().catch(() => ({}));
    if (!res.ok) {
      const v = answer.value ?? {};
      throw new Error(`WebDriver ${method} ${path} failed: ${v.error ?? res.status} ${v.message ?? ''}`.trim());
    }
    return answer.value;
  }

  // The host processes the driver started (its direct children), by pid.
  async children() {
    try {
      const text = await readFile(`/proc/${this.process.pid}/task/${this.process.pid}/children`, 'utf8');
      return text.split(/\s+/).filter(Boolean).map(Number);
    } catch {
      return [];
    }
  }

  async stop() {
    if (this.process.exitCode === null && this.process.signalCode === null) this.process.kill('SIGTERM');
    await this.exited;
  }
}

class Host {
  constructor({ home, ownsHome, env, binary }) {
    this.home = home;
    this.ownsHome = ownsHome;
    this.binary = binary;
    this.notesDir = join(home, 'Kavro');
    this.dataDir = join(home, '.local/share/kavro');
    this.settingsFile = join(home, '.config/kavro/kavro-settings.json');
    this.driver = new Driver({ ...homeEnv(home), KAVRO_AUTOMATION: '1', ...env });
  }

  async start() {
    await this.driver.start();
    await this.openSession();
  }

  async openSession() {
    const value = await this.driver.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: this.binary, args: [] } } },
    });
    this.sessionId = value.sessionId;
    this.hostPids = await this.driver.children();
    await this.waitForApp();
  }

  /** The running host's process id (the driver's child). */
  get pid() {
    return this.hostPids?.[0];
  }

  /** Waits until the window shows the app page with its root mounted. */
  async waitForApp() {
    await waitUntil(
      () =>
        this.eval(
          `location.href.startsWith(${JSON.stringify(appUrl)}) && document.readyState === 'complete' && !!document.querySelector('#root > *')`,
        ),
      { timeout: 20000, what: 'the app page to load in the host window' },
    );
  }

  session(method, path, body) {
    return this.driver.request(method, `/session/${this.sessionId}${path}`, body);
  }

  /** Evaluates a JavaScript expression in the page; awaits it when it is a promise. */
  eval(expression) {
    return this.evalAsync(
      `Promise.resolve(${expression}).then(done, (e) => done({ __kavroThrown: String(e && e.message || e) }))`,
    ).then((v) => {
      if (v && typeof v === 'object' && '__kavroThrown' in v) throw new Error(`page script failed: ${v.__kavroThrown}`);
      return v;
    });
  }

  /** Runs a script body in the page with `done(value)` to call; `args` are available as `args`. */
  evalAsync(body, ...args) {
    const script = `const done = arguments[arguments.length - 1]; const args = Array.prototype.slice.call(arguments, 0, -1);\n${body}`;
    return this.session('POST', '/execute/async', { script, args });
  }

  /** Resolves once the page's store has persisted every change (the page's automation hook). */
  async persisted() {
    await this.untilHook();
    await this.eval('window.__KAVRO_AUTOMATION__.persisted().then(() => true)');
  }

  /**
   * Resolves once the store has persisted every change and the desktop sync has sent every
   * waiting text to its file, with its host calls answered: a restart or a look at the files
   * then finds what the page holds.
   */
  async synced() {
    await this.untilHook();
    await this.eval(
      'window.__KAVRO_AUTOMATION__.synced().then(() => window.__KAVRO_AUTOMATION__.persisted()).then(() => true)',
    );
  }

  untilHook() {
    return waitUntil(() => this.eval('!!window.__KAVRO_AUTOMATION__'), { timeout: 20000, what: 'the app to load' });
  }

  /** Resolves once the page has drawn two more frames and run the task after them. */
  afterFrames() {
    return this.evalAsync('requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(true), 0)))');
  }

  /** Calls a host command through window.__KAVRO_HOST__.invoke; throws HostCommandError on rejection. */
  async invokeHost(command, args) {
    const answer = await this.evalAsync(
      `
      const [command, commandArgs] = args;
      const call = commandArgs === null ? window.__KAVRO_HOST__.invoke(command) : window.__KAVRO_HOST__.invoke(command, commandArgs);
      call.then((value) => done({ ok: true, value: value === undefined ? null : value }),
        (error) => done({ ok: false, error, type: typeof error }));`,
      command,
      args ?? null,
    );
    if (!answer.ok) throw new HostCommandError(command, answer.error);
    return answer.value;
  }

  /** The X ids of this host's visible windows (the main window, then any dialogs). */
  windows() {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(this.pid)], { encoding: 'utf8' })
        .trim()
        .split('\n')
        .filter(Boolean);
    } catch {
      return [];
    }
  }

  async title() {
    return this.session('GET', '/title');
  }
  async url() {
    return this.session('GET', '/url');
  }

  /** Finds one element by CSS selector; returns its WebDriver id. */
  async find(css) {
    const value = await this.session('POST', '/element', { using: 'css selector', value: css });
    return Object.values(value)[0];
  }

  /**
   * Clicks the element. A click refused because the element is still appearing (a dialog's
   * pop animation, a header sliding back, a lazily loaded panel) is tried again for a while.
   */
  async click(css, { timeout = 5000 } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      try {
        await this.session('POST', `/element/${await this.find(css)}/click`, {});
        return;
      } catch (e) {
        if (Date.now() > end || !/not interactable|click intercepted|no such element|stale element/.test(e.message))
          throw e;
        await new Promise((ok) => setTimeout(ok, 100));
      }
    }
  }

  /** Moves the pointer to a point of the page, as a user's mouse would (a real mousemove). */
  async movePointer(x, y) {
    const actions = [{ type: 'pointerMove', duration: 0, origin: 'viewport', x, y }];
    await this.session('POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
    });
  }

  /** Presses a key with modifiers held, as the keyboard does ("Control", "Shift", "Alt"). */
  async press(key, ...modifiers) {
    const codes = { Control: '\uE009', Shift: '\uE008', Alt: '\uE00A', Enter: '\uE007', Escape: '\uE00C' };
    const code = (k) => codes[k] ?? k;
    const down = modifiers.map((m) => ({ type: 'keyDown', value: code(m) }));
    const up = modifiers.reverse().map((m) => ({ type: 'keyUp', value: code(m) }));
    const actions = [...down, { type: 'keyDown', value: code(key) }, { type: 'keyUp', value: code(key) }, ...up];
    await this.session('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.session('DELETE', '/actions');
  }

  /** Types into the element (or, with no selector, the focused element). */
  async type(text, css) {
    const id = css ? await this.find(css) : Object.values(await this.session('GET', '/element/active'))[0];
    await this.session('POST', `/element/${id}/value`, { text });
  }

  /** A PNG of the window's page; written to `file` when given. */
  async screenshot(file) {
    const png = Buffer.from(await this.session('GET', '/screenshot'), 'base64');
    if (file) await writeFile(file, png);
    return png;
  }

  async endSession() {
    if (!this.sessionId) return;
    try {
      await this.session('DELETE', '');
    } finally {
      this.sessionId = undefined;
    }
    // The next host on this HOME must not meet the old one still writing its data.
    await this.waitForExit();
  }

  /** Waits until the running host process has exited (for a host that quits by itself). */
  async waitForExit(timeout = 15000) {
    const pids = this.hostPids ?? [];
    await waitUntil(
      async () => {
        const now = await this.driver.children();
        return !pids.some((pid) => now.includes(pid));
      },
      { timeout, what: 'the host process to exit' },
    );
  }

  /** After the host quit by itself: ends the dead session and starts the host again on the same HOME. */
  async reopen() {
    await this.waitForExit();
    await this.session('DELETE', '').catch(() => {});
    this.sessionId = undefined;
    await this.openSession();
  }

  /** Quits the host and starts it again on the same HOME. */
  async restart() {
    await this.endSession();
    await this.openSession();
  }

  async close() {
    try {
      await this.endSession();
    } finally {
      await this.driver.stop();
      if (this.ownsHome) await rm(this.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    }
  }

  /** The driver's and host's recent output, for failure messages. */
  get log() {
    return this.driver.log;
  }
}

/**
 * Starts the host in its real window. `home` defaults to a fresh temporary folder (removed
 * by close()); `env` adds variables; `prepareHome(home)` runs before the first start.
 */
export async function launchHost({ home, env = {}, binary = hostBinary, prepareHome } = {}) {
  const ownsHome = !home;
  const dir = home ?? (await mkdtemp(join(tmpdir(), 'kavro-home-')));
  if (prepareHome) await prepareHome(dir);
  const host = new Host({ home: dir, ownsHome, env, binary });
  try {
    await host.start();
  } catch (e) {
    e.message += `\n--- driver and host output ---\n${host.log}`;
    await host.close().catch(() => {});
    throw e;
  }
  return host;
}

/** Runs `fn(host)` with a host on a fresh HOME (or `options` as for launchHost), then closes it; on failure the host's output is added to the error. */
export async function withHost(fn, options = {}) {
  const host = await launchHost(options);
  try {
    return await fn(host);
  } catch (e) {
    e.message += `\n--- driver and host output ---\n${host.log.slice(-4000)}`;
    throw e;
  } finally {
    await host.close();
  }
}

function primarySelection() {
  try {
    return execFileSync('xclip', ['-o', '-selection', 'primary'], {
      encoding: 'utf8',
      timeout: 5000,
      stdio: ['ignore', 'pipe', 'ignore'],
    });
  } catch {
    return null;
  }
}

/** The text a GTK entry with the keyboard holds, read through the selection it takes on Ctrl+A. */
function focusedEntryText() {
  execFileSync('xdotool', ['key', 'ctrl+a']);
  return primarySelection();
}

/**
 * Types a folder's path into the GTK folder picker that has the keyboard, and chooses it. A
 * typed "/" opens the picker's location entry, which takes keys only once it is up: the rest
 * of the path follows once the entry holds that "/".
 */
export async function chooseInFolderPicker(path) {
  // Whatever an earlier step selected must not pass for the entry's text. xclip serves the
  // empty selection until the entry takes it over.
  spawn('xclip', ['-selection', 'primary', '-i', '/dev/null'], { stdio: 'ignore', detached: true }).unref();
  await waitUntil(() => primarySelection() === '', { what: 'the selection to clear' });
  execFileSync('xdotool', ['type', '/']);
  await waitUntil(() => focusedEntryText() === '/', { what: "the picker's location entry" });
  execFileSync('xdotool', ['key', 'End']);
  execFileSync('xdotool', ['type', '--delay', '15', `${path.replace(/^\//, '')}/`]);
  execFileSync('xdotool', ['key', 'Return']);
}
