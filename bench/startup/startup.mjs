// Kavro's start to the editor showing its note against the blank window's start to its first
// frame. Both run alternately on warm homes, so caches and disk weigh on both alike.
import { mkdtemp, mkdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { alternate, benchPrograms, median, start } from './probe.mjs';

const RUNS = Number(process.env.RUNS ?? 7);
const TARGET = 1.3;
const build = resolve(process.argv[2] ?? 'build');
const { blank, probe, kavro } = benchPrograms(build);

const phrase = 'The quiet river keeps its own time';
const text = `# Morning pages\n\n${phrase}, and the garden waits for spring.\n`;
const root = await mkdtemp(join(tmpdir(), 'kavro-bench-startup-'));
try {
  const kavroHome = join(root, 'kavro');
  const blankHome = join(root, 'blank');
  await mkdir(join(kavroHome, 'Kavro'), { recursive: true });
  await writeFile(join(kavroHome, 'Kavro/Morning pages.md'), text);
  await mkdir(blankHome, { recursive: true });

  const subjects = {
    blank: { binary: blank, home: blankHome, ready: "document.readyState === 'complete'" },
    kavro: {
      binary: kavro,
      home: kavroHome,
      ready: `(document.querySelector('.cm-content')?.textContent ?? '').includes(${JSON.stringify(phrase)})`,
    },
  };
  const once = async (name) => {
    const run = await start(subjects[name].binary, { ...subjects[name], probe });
    await run.stop();
    return run.ms;
  };
  // The first start of each fills its website data and the page cache; it is not counted.
  await once('blank');
  await once('kavro');
  const times = await alternate(RUNS, once);
  const b = median(times.blank);
  const k = median(times.kavro);
  const ms = (x) => `${x.toFixed(0)}ms`;
  console.log(`start-up, exec to first frame, ${RUNS} runs each (median; all runs in ms)`);
  console.log(`  blank WebKitGTK window  ${ms(b).padStart(7)}   ${times.blank.map((x) => x.toFixed(0)).join(' ')}`);
  console.log(`  Kavro with its note     ${ms(k).padStart(7)}   ${times.kavro.map((x) => x.toFixed(0)).join(' ')}`);
  const ratio = k / b;
  console.log(`  ratio ${ratio.toFixed(2)}x (target <= ${TARGET}x)`);
  console.log(`RESULT startup kavro=${ms(k)} baseline=${ms(b)} ratio=${ratio.toFixed(2)} target=<=${TARGET}`);
  if (ratio > TARGET) process.exitCode = 1;
} finally {
  await rm(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
