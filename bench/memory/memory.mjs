// PSS of each program's whole process tree once it has settled after its first frame.
import { mkdtemp, mkdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { alternate, benchPrograms, median, sleep, start, treePss } from '../startup/probe.mjs';

const RUNS = Number(process.env.RUNS ?? 3);
const NOTES = 1000;
const TARGET = 1.5;
const build = resolve(process.argv[2] ?? 'build');
const { blank, probe, kavro } = benchPrograms(build);

/** A deterministic folder of notes of a few kilobytes each, some in subfolders. */
async function generate(dir) {
  let seed = 11;
  const rnd = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const words = 'plan river garden kernel budget draft thread idea letter window morning travel music quiet'.split(' ');
  const sentence = () =>
    Array.from({ length: 6 + Math.floor(rnd() * 12) }, () => words[Math.floor(rnd() * words.length)]).join(' ');
  for (let i = 0; i < NOTES; i++) {
    const folder = i % 4 === 0 ? `area ${i % 12}` : '';
    await mkdir(join(dir, folder), { recursive: true });
    const lines = [`# Note ${i}`, ''];
    for (let p = 0; p < 6; p++)
      lines.push(`${sentence()}. ${sentence()} **${sentence()}**.`, '', `- [ ] ${sentence()}`, '');
    await writeFile(join(dir, folder, `Note ${String(i).padStart(4, '0')}.md`), lines.join('\n'));
  }
}

// Waits until the tree's PSS stops moving (within 1% over 1.5 s), at least 3 s after the frame.
async function settledPss(pid) {
  await sleep(3000);
  let last = treePss(pid);
  for (let i = 0; i < 40; i++) {
    await sleep(1500);
    const now = treePss(pid);
    if (Math.abs(now - last) <= last * 0.01) return now;
    last = now;
  }
  return last;
}

const root = await mkdtemp(join(tmpdir(), 'kavro-bench-memory-'));
try {
  const kavroHome = join(root, 'kavro');
  const blankHome = join(root, 'blank');
  await generate(join(kavroHome, 'Kavro'));
  await mkdir(blankHome, { recursive: true });
  const subjects = {
    blank: { binary: blank, home: blankHome, ready: "document.readyState === 'complete'" },
    // The editor shows a note and the library lists the folder's notes.
    kavro: {
      binary: kavro,
      home: kavroHome,
      ready: "(document.querySelector('.cm-content')?.textContent ?? '').length > 0",
    },
  };
  const once = async (name) => {
    const run = await start(subjects[name].binary, { ...subjects[name], probe });
    try {
      return await settledPss(run.pid);
    } finally {
      await run.stop();
    }
  };
  // Kavro's first start takes the 1,000 notes into its database, and a stop can cut that short
  // (the page gets no time to finish writing); a second start takes in the rest. Measure after.
  await once('kavro');
  await once('kavro');
  const pss = await alternate(RUNS, once);
  const b = median(pss.blank);
  const k = median(pss.kavro);
  const mb = (kb) => `${(kb / 1024).toFixed(1)}MB`;
  console.log(`memory, PSS of the host and its WebKit processes, ${RUNS} runs each (median)`);
  console.log(`  blank WebKitGTK window        ${mb(b).padStart(8)}   ${pss.blank.map(mb).join(' ')}`);
  console.log(`  Kavro with ${NOTES} notes open   ${mb(k).padStart(8)}   ${pss.kavro.map(mb).join(' ')}`);
  const ratio = k / b;
  console.log(`  ratio ${ratio.toFixed(2)}x (target <= ${TARGET}x)`);
  console.log(`RESULT memory kavro=${mb(k)} baseline=${mb(b)} ratio=${ratio.toFixed(2)} target=<=${TARGET}`);
  if (ratio > TARGET) process.exitCode = 1;
} finally {
  await rm(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
