#!/usr/bin/env node
// Writes 10,000 Markdown notes (about 60 MB) in nested folders below the given folder. The
// bytes depend only on the seed, so every run searches the same notes.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const root = process.argv[2];
if (!root) {
  console.error('usage: generate.mjs <folder>');
  process.exit(2);
}
const NOTES = 10_000;
const TARGET_BYTES = 6_000;

let seed = 0x2545f491;
function rand() {
  // xorshift32: small, fast and the same everywhere
  seed ^= seed << 13;
  seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5;
  seed >>>= 0;
  return seed / 0x100000000;
}
const pick = (list) => list[Math.floor(rand() * list.length)];

const common = `the of and to in is that for it as with was on be by this are or from at an not have but
which one all were we when there can more if will about has so what up out into them some then do no time
only its other new would could also just like over such our than first after most any these two way work
may use well should each because how make even many those very through back still here much before where
between own both being under never same another while last might us great since against right three
during without again around however small world long every public long place part`.split(/\s+/);
const topical = `budget quarterly meeting agenda roadmap release migration kubernetes cluster deploy
parser refactor compiler latency database index query schema backup invoice customer contract travel
flights hotel cairo lisbon tokyo recipe garlic lentils sourdough garden tomatoes running marathon
interval physics entropy theorem proof lecture seminar thesis draft review feedback interview hiring
onboarding payroll taxes mortgage insurance doctor appointment vaccine birthday gift anniversary
wedding podcast episode guitar chord melody novel chapter character plot journal gratitude habit
sleep coffee espresso kettle bicycle repair tyre chain photo camera lens aperture`.split(/\s+/);
const syllables = 'ka lo mi ra te su vo ni de pa zu ri fe lo ta mo be ki no ve sa ru'.split(' ');
const rare = [];
for (let i = 0; i < 6000; i++) {
  let w = '';
  const n = 2 + Math.floor(rand() * 3);
  for (let k = 0; k < n; k++) w += pick(syllables);
  rare.push(w);
}
const arabic = 'المكتبة كتاب الطالب مدرسة القاهرة رحلة ميزانية اجتماع'.split(' ');
const hebrew = 'שלום ספר תקציב פגישה ירושלים מתכון'.split(' ');

function word() {
  const r = rand();
  if (r < 0.55) return pick(common);
  if (r < 0.75) return pick(topical);
  return rare[Math.floor(Math.pow(rand(), 2) * rare.length)];
}
function sentence(lang) {
  const n = 6 + Math.floor(rand() * 14);
  const words = [];
  for (let i = 0; i < n; i++)
    words.push(lang === 'ar' && rand() < 0.5 ? pick(arabic) : lang === 'he' && rand() < 0.5 ? pick(hebrew) : word());
  const s = words.join(' ');
  return s[0].toUpperCase() + s.slice(1) + '.';
}
function paragraph(lang) {
  const n = 2 + Math.floor(rand() * 5);
  const out = [];
  for (let i = 0; i < n; i++) out.push(sentence(lang));
  return out.join(' ');
}

let total = 0;
for (let i = 0; i < NOTES; i++) {
  const dir = join(root, `area-${i % 20}`, `topic-${Math.floor(i / 20) % 25}`, i % 3 === 0 ? `deep-${i % 7}` : '');
  mkdirSync(dir, { recursive: true });
  const lang = i % 50 === 0 ? 'ar' : i % 77 === 0 ? 'he' : 'en';
  const title = `${pick(topical)} ${word()} ${pick(topical)} ${i}`;
  const parts = [`# ${title[0].toUpperCase()}${title.slice(1)}`, ''];
  let size = 0;
  const limit = TARGET_BYTES * (0.5 + rand());
  while (size < limit) {
    const r = rand();
    let block;
    if (r < 0.12) block = `## ${pick(topical)} ${word()}`;
    else if (r < 0.2) block = [1, 2, 3].map(() => `- ${sentence(lang)}`).join('\n');
    else if (r < 0.23) block = '```\n' + `${word()} = ${word()}(${word()})\n` + '```';
    else block = paragraph(lang);
    parts.push(block, '');
    size += block.length + 2;
  }
  const text = parts.join('\n');
  const file = join(dir, `note-${String(i).padStart(5, '0')}.md`);
  writeFileSync(file, text);
  total += Buffer.byteLength(text);
}
console.error(`generated ${NOTES} notes, ${(total / 1e6).toFixed(1)} MB`);
