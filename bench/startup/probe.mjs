// Starts Kavro or the blank window as a whole process with the first-frame probe loaded,
// and reads what the start-up and memory benchmarks need from /proc.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { homeEnv } from '../../e2e/lib/host.mjs';

export const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

/** Builds the bench programs when they are missing; returns their paths. */
export function benchPrograms(build) {
  const blank = join(build, 'bench/blank_window');
  const probe = join(build, 'bench/first_frame_probe.so');
  const kavro = join(build, 'bin/kavro');
  if (!existsSync(blank) || !existsSync(probe)) {
    execFileSync('cmake', ['--build', build, '--target', 'blank_window', 'first_frame_probe'], { stdio: 'inherit' });
  }
  if (!existsSync(kavro)) throw new Error(`${kavro} is missing; build Kavro first`);
  return { blank, probe, kavro };
}

function environment(home, probe, ready) {
  return {
    ...homeEnv(home),
    GTK_MODULES: probe,
    KAVRO_PROBE_FD: '3',
    KAVRO_PROBE_READY: ready,
  };
}

/** Every process below `pid` (WebKit's web and network processes, their sandbox helpers). */
export function descendants(pid) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // The process ended while we looked.
    }
  }
  const found = [];
  const queue = [pid];
  while (queue.length) {
    for (const child of children.get(queue.shift()) ?? []) {
      found.push(child);
      queue.push(child);
    }
  }
  return found;
}

/** Proportional set size in kB of `pid` and all its descendants together. */
export function treePss(pid) {
  let total = 0;
  for (const p of [pid, ...descendants(pid)]) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'));
      if (m) total += Number(m[1]);
    } catch {
      // Gone already.
    }
  }
  return total;
}

/**
 * Starts `binary` with its HOME and waits until the probe reports the first frame in which
 * `ready` (a page expression) holds. Returns the time from exec to that frame and a handle.
 */
export async function start(binary, { home, probe, ready, timeout = 60000 }) {
  const began = process.hrtime.bigint();
  const child = spawn(binary, [], {
    env: environment(home, probe, ready),
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let log = '';
  child.stderr.on('data', (c) => {
    log = (log + c).slice(-4000);
  });
  const exited = new Promise((ok) => child.once('exit', (code, signal) => ok({ code, signal })));
  const readyAt = await new Promise((ok, fail) => {
    let text = '';
    const timer = setTimeout(
      () => fail(new Error(`${binary} showed no ready frame in ${timeout} ms\n${log}`)),
      timeout,
    );
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      const m = /ready (\d+)/.exec(text);
      if (m) {
        clearTimeout(timer);
        ok(BigInt(m[1]));
      }
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      fail(new Error(`${binary} exited (${code ?? signal}) before its first frame\n${log}`));
    });
  });
  const stop = async () => {
    const tree = descendants(child.pid);
    child.kill('SIGTERM');
    await exited;
    // The next run must not share the machine with this one's WebKit processes.
    const end = Date.now() + 10000;
    while (tree.some((p) => existsSync(`/proc/${p}`))) {
      if (Date.now() > end) {
        for (const p of tree)
          try {
            process.kill(p, 'SIGKILL');
          } catch {
            /* gone */
          }
        break;
      }
      await sleep(50);
    }
  };
  return { ms: Number(readyAt - began) / 1e6, pid: child.pid, stop };
}

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/** Runs `once(name)` for the blank window and Kavro in turn, `runs` times each, swapping who goes first. */
export async function alternate(runs, once) {
  const results = { blank: [], kavro: [] };
  for (let i = 0; i < runs; i++) {
    for (const name of i % 2 ? ['kavro', 'blank'] : ['blank', 'kavro']) results[name].push(await once(name));
  }
  return results;
}
