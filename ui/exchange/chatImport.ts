import { displayTitle } from '../storage/displayTitle';
import { utcDate } from './dates';

const MAX_CHARS = 500_000;

const speakers: Record<string, string> = {
  you: 'You',
  me: 'You',
  user: 'You',
  human: 'You',
  prompt: 'You',
  chatgpt: 'ChatGPT',
  claude: 'Claude',
  gemini: 'Gemini',
  copilot: 'Copilot',
  bard: 'Bard',
  gpt: 'Assistant',
  'gpt-4': 'Assistant',
  'gpt-4o': 'Assistant',
  gpt4: 'Assistant',
  assistant: 'Assistant',
  ai: 'Assistant',
  model: 'Assistant',
  // Assistants whose copied conversations name them.
  grok: 'Grok',
  perplexity: 'Perplexity',
  deepseek: 'DeepSeek',
  'meta ai': 'Meta AI',
  mistral: 'Mistral',
  'le chat': 'Le Chat',
};

// The shortest label that fits: lazy, so "User: a: b" splits at the first colon.
const speakerLine = /^\s*([A-Za-z][A-Za-z0-9 .+-]{0,24}?)\s*: ?(.*)$/;

interface Turn {
  role: string | null;
  text: string;
}

// What the assistants' copy buttons and exporters put on a line of its own before each turn:
// "You said:" / "ChatGPT said:" (also without the colon), "**User:**" and "## Assistant".
const saidLine = /^\s*([A-Za-z][A-Za-z0-9 .+-]{0,24}?)\s+said\s*:?\s*$/;
const boldLine = /^\s*\*\*([A-Za-z][A-Za-z0-9 .+-]{0,24}?)\s*(?::\s*\*\*|\*\*\s*:)\s?(.*)$/;
const headingLine = /^\s*#{1,6}\s+([A-Za-z][A-Za-z0-9 .+-]{0,24}?)\s*:?\s*$/;

function roleOf(label: string): string | undefined {
  return speakers[label.trim().toLowerCase()];
}

/** Splits a line into speaker role and rest, or null when it is not a speaker line. */
export function speakerOf(line: string): { role: string; rest: string } | null {
  for (const [pattern, restAt] of [
    [speakerLine, 2],
    [saidLine, 0],
    [boldLine, 2],
    [headingLine, 0],
  ] as const) {
    const m = pattern.exec(line);
    const role = m ? roleOf(m[1]) : undefined;
    if (m && role) return { role, rest: restAt ? m[restAt] : '' };
  }
  return null;
}

/** Turns a pasted AI chat transcript into a tidy note: its title and text. */
export function chatToNote(raw: string, now: Date = new Date()): { title: string; text: string } {
  const date = utcDate(now);
  let clean = raw.replace(/\r\n/g, '\n').trim();
  if (clean.length > MAX_CHARS) clean = clean.slice(0, MAX_CHARS) + '\n\n…[truncated]';
  if (!clean) return { title: 'Saved chat', text: `# Saved chat\n\n> Saved from a chat · ${date}\n` };

  const turns: Turn[] = [];
  let current: Turn | null = null;
  for (const line of clean.split('\n')) {
    const speaker = speakerOf(line);
    if (speaker) {
      current = { role: speaker.role, text: speaker.rest };
      turns.push(current);
    } else {
      if (!current) {
        current = { role: null, text: '' };
        turns.push(current);
      }
      current.text = current.text === '' ? line : `${current.text}\n${line}`;
    }
  }
  const kept = turns.filter((t) => t.text.trim() !== '');
  const source = kept.find((t) => t.role === 'You') ?? kept[0];
  const title = displayTitle((source ? source.text : clean).split('\n')[0]);
  const head = `# ${title}\n\n> Saved from a chat · ${date}\n\n`;
  if (!kept.some((t) => t.role)) return { title, text: `${head}${clean}\n` };
  const body = kept.map((t) => (t.role ? `**${t.role}:**\n\n${t.text.trim()}\n` : `${t.text.trim()}\n`)).join('\n');
  return { title, text: head + body };
}
