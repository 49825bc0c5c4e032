// Deterministic notes for the scale benchmark: a folder tree of many notes of realistic,
// uneven sizes, and one very large log note. The same seed always gives the same bytes.
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const WORDS = (
  'plan river garden kernel budget draft thread idea letter window morning travel music quiet ' +
  'meeting review invoice recipe lentils garlic sourdough thesis chapter sprint release notebook lisbon ' +
  'hotel espresso reading list project client design sketch answer question summary weekly'
).split(' ');

function random(seed) {
  let s = seed >>> 0;
  return () => (s = (Math.imul(s, 1103515245) + 12345) >>> 0) / 4294967296;
}

function writer(rnd) {
  const pick = (xs) => xs[Math.floor(rnd() * xs.length)];
  const sentence = () => {
    const n = 6 + Math.floor(rnd() * 12);
    const words = Array.from({ length: n }, () => pick(WORDS));
    words[0] = words[0][0].toUpperCase() + words[0].slice(1);
    return words.join(' ') + '.';
  };
  return { pick, sentence };
}

/**
 * The folder paths of a tree of `count` folders: areas, their projects, and the projects'
 * years, in a fixed order (parents first).
 */
export function folderTree(count, rnd) {
  const { pick } = writer(rnd);
  const folders = [];
  const areas = Math.max(1, Math.round(count / 100));
  for (let a = 0; a < areas && folders.length < count; a++) {
    const area = `${pick(WORDS)} area ${a + 1}`;
    folders.push(area);
    for (let p = 0; p < 10 && folders.length < count; p++) {
      const project = `${area}/${pick(WORDS)} ${p + 1}`;
      folders.push(project);
      for (let y = 0; y < 9 && folders.length < count; y++) folders.push(`${project}/${2016 + y}`);
    }
  }
  return folders;
}

/** The text of one ordinary note: mostly short, now and then long. */
export function noteText(title, rnd) {
  const { pick, sentence } = writer(rnd);
  const lines = [`# ${title}`, ''];
  // Most notes are short; one in twenty is a long document.
  const paragraphs = rnd() < 0.05 ? 40 + Math.floor(rnd() * 80) : 1 + Math.floor(rnd() * rnd() * 24);
  for (let p = 0; p < paragraphs; p++) {
    const kind = rnd();
    if (kind < 0.15) lines.push(`## ${sentence()}`, '');
    if (kind < 0.35) {
      for (let i = 0; i < 3; i++) lines.push(`- [${rnd() < 0.4 ? 'x' : ' '}] ${sentence()} @${pick(WORDS)}`);
    } else {
      const n = 2 + Math.floor(rnd() * 4);
      lines.push(Array.from({ length: n }, sentence).join(' ') + (rnd() < 0.2 ? ` See [[${pick(WORDS)} note]].` : ''));
    }
    lines.push('');
  }
  return lines.join('\n');
}

/**
 * Writes `notes` notes into about `folders` folders below `dir` (a few at the top level),
 * plus "Last note.md" at the top. Returns the total size of the notes in bytes.
 */
export function generateFolder(dir, { notes, folders, seed = 20 }) {
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  const rnd = random(seed);
  const tree = folderTree(folders, rnd);
  for (const f of tree) mkdirSync(join(dir, f), { recursive: true });
  const { pick } = writer(rnd);
  let bytes = 0;
  const put = (rel, text) => {
    writeFileSync(join(dir, rel), text);
    bytes += Buffer.byteLength(text);
  };
  for (let i = 0; i < notes; i++) {
    const folder = rnd() < 0.02 || tree.length === 0 ? '' : tree[Math.floor(rnd() * tree.length)];
    const title = `${pick(WORDS)} ${pick(WORDS)} ${i + 1}`;
    put(folder ? `${folder}/${title}.md` : `${title}.md`, noteText(title, rnd));
  }
  put('Last note.md', LAST_NOTE_TEXT);
  return bytes;
}

export const LAST_PHRASE = 'The last note of the folder keeps its place';
const LAST_NOTE_TEXT = `# Last note\n\n${LAST_PHRASE}.\n`;

/** A log note of about `bytes` bytes: dated sections of short timestamped lines. */
export function bigNoteText(bytes = 20 * 1024 * 1024, seed = 7) {
  const rnd = random(seed);
  const { pick, sentence } = writer(rnd);
  const parts = ['# Work log', ''];
  let size = 12;
  for (let day = 0; size < bytes; day++) {
    const date = new Date(Date.UTC(2020, 0, 1) + day * 86400000).toISOString().slice(0, 10);
    const block = [`## ${date}`, ''];
    for (let i = 0; i < 40; i++) {
      const time = `${String(8 + Math.floor(i / 4)).padStart(2, '0')}:${String((i * 15) % 60).padStart(2, '0')}`;
      const r = rnd();
      if (r < 0.1) block.push(`- [ ] ${sentence()} @${pick(WORDS)}`);
      else if (r < 0.15) block.push(`> ${sentence()}`);
      else if (r < 0.2) block.push(`- ${time} **${pick(WORDS)}** ${sentence()} with \`${pick(WORDS)}\``);
      else block.push(`- ${time} ${sentence()}`);
    }
    block.push('');
    const text = block.join('\n') + '\n';
    parts.push(text);
    size += text.length;
  }
  return parts.join('\n').slice(0, bytes);
}

/** Runs `make` once per `dir`; a marker beside it keeps what it returned. */
export function cached(dir, make) {
  const mark = `${dir}.complete`;
  if (existsSync(mark) && existsSync(dir)) return JSON.parse(readFileSync(mark, 'utf8'));
  const info = make();
  writeFileSync(mark, JSON.stringify(info));
  return info;
}
