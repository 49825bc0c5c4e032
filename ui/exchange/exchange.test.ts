import { describe, expect, it } from 'vitest';
import { cleanContext } from './cleanContext';
import { chatToNote, speakerOf } from './chatImport';
import { templateText } from './templates';
import { exportAllMarkdown } from './exportAll';
import { buildBackup, readBackup } from './backup';
import { localDate, localTime } from './dates';
import { storageUsageText } from './storageUsage';
import { defaultSettings, type NoteRecord } from '../storage/types';

function note(over: Partial<NoteRecord> = {}): NoteRecord {
  return {
    id: 'n1',
    name: 'Note',
    content: '',
    dir: 'auto',
    autoNamed: true,
    createdAt: 1,
    updatedAt: 1,
    order: 1,
    ...over,
  };
}

describe('cleanContext', () => {
  it.each([
    ['list item with bold, link and image', '- **Buy** [milk](http://x) ![cat](kavro:img_1)', '• Buy milk'],
    [
      'fenced code keeps its body as written, on its own lines',
      'Intro\n```js\n  let a = 1;\n  **b** = *c*;\n```\nAfter',
      'Intro\n  let a = 1;\n  **b** = *c*;\nAfter',
    ],
    ['an unclosed fence keeps the rest as code', 'a\n~~~\n# not a heading', 'a\n# not a heading'],
    [
      'code spans keep their text',
      'Set `my_var_name` to `2*3*4` or ``a `b` c``',
      'Set my_var_name to 2*3*4 or a `b` c',
    ],
    [
      'markers that do not pair around words stay',
      'my_var_name is 2*3*4, not *this, nor a * b * c',
      'my_var_name is 2*3*4, not *this, nor a * b * c',
    ],
    ['strong, nested and underscored emphasis go', '***both*** __strong__ and _em_.', 'both strong and em.'],
    ['a rule of stars is emptied, not made a bullet', 'a\n\n* * *\n\nb', 'a\n\nb'],
    ['headings, quotes and numbers', '## Title\n> quoted\n1. first', 'Title\nquoted\nfirst'],
    ['inline code, italic and strike', '`x` _em_ *it* ~~gone~~', 'x em it gone'],
    ['a rule line is emptied and blank runs collapse', 'a\n\n---\n\n\n\nb', 'a\n\nb'],
    ['a heading marker never eats the next line', '#\nword', '#\nword'],
  ])('%s', (_name, input, expected) => {
    expect(cleanContext(input)).toBe(expected);
  });
});

describe('chat transcript to note', () => {
  const now = new Date(Date.UTC(2025, 2, 7, 12));

  it('splits the User/ChatGPT/User example into three turns', () => {
    const { title, text } = chatToNote('User: hi\nChatGPT: hello\nsecond line\nUser: thanks', now);
    expect(title).toBe('hi');
    expect(text).toBe(
      '# hi\n\n> Saved from a chat · 2025-03-07\n\n' +
        '**You:**\n\nhi\n\n**ChatGPT:**\n\nhello\nsecond line\n\n**You:**\n\nthanks\n',
    );
  });

  it.each([
    ['Note: remember this', null],
    ['  GPT-4o : answer', { role: 'Assistant', rest: 'answer' }],
    ['human:no space', { role: 'You', rest: 'no space' }],
    ['A label much longer than twenty-five: x', null],
    ['1user: x', null],
    ['You said:', { role: 'You', rest: '' }],
    ['Gemini said', { role: 'Gemini', rest: '' }],
    ['You said that yesterday.', null],
    ['Someone said:', null],
    ['**User:** hi', { role: 'You', rest: 'hi' }],
    ['**Claude**: hello', { role: 'Claude', rest: 'hello' }],
    ['**Note:** keep', null],
    ['## Assistant', { role: 'Assistant', rest: '' }],
    ['## Shopping list', null],
  ])('speaker line %j', (line, expected) => {
    expect(speakerOf(line)).toEqual(expected);
  });

  it.each([
    [
      'ChatGPT',
      'You said:\nHow long do I boil an egg?\nChatGPT said:\nNine minutes.\n\nThen cool it.\nYou said:\nThanks!',
      'ChatGPT',
    ],
    [
      'Gemini',
      'You said\nHow long do I boil an egg?\nGemini said\nNine minutes.\n\nThen cool it.\nYou said\nThanks!',
      'Gemini',
    ],
    [
      'Copilot',
      'You said:\nHow long do I boil an egg?\nCopilot said:\nNine minutes.\n\nThen cool it.\nYou said:\nThanks!',
      'Copilot',
    ],
    [
      'an exported Markdown file',
      '**User:** How long do I boil an egg?\n\n**Claude:** Nine minutes.\n\nThen cool it.\n\n**User:** Thanks!',
      'Claude',
    ],
  ])('reads the transcript %s copies today', (_, transcript, assistant) => {
    const { title, text } = chatToNote(transcript, now);
    expect(title).toBe('How long do I boil an egg?');
    expect(text).toBe(
      '# How long do I boil an egg?\n\n> Saved from a chat · 2025-03-07\n\n' +
        `**You:**\n\nHow long do I boil an egg?\n\n**${assistant}:**\n\nNine minutes.\n\nThen cool it.\n\n**You:**\n\nThanks!\n`,
    );
  });

  it('keeps a transcript without speakers under the head, titled by its first line', () => {
    const { title, text } = chatToNote('Just some text\nNote: remember this', now);
    expect(title).toBe('Just some text');
    expect(text).toBe('# Just some text\n\n> Saved from a chat · 2025-03-07\n\nJust some text\nNote: remember this\n');
  });

  it('gives an empty transcript the "Saved chat" title', () => {
    expect(chatToNote('  \r\n ', now)).toEqual({
      title: 'Saved chat',
      text: '# Saved chat\n\n> Saved from a chat · 2025-03-07\n',
    });
  });

  it('cuts a 600,000-character transcript to 500,000 characters', () => {
    const { text } = chatToNote('x'.repeat(600_000), now);
    const body = text.slice(text.indexOf('2025-03-07\n\n') + 12);
    expect(body).toBe('x'.repeat(500_000) + '\n\n…[truncated]\n');
  });
});

describe('templates and dates', () => {
  const day = new Date(2025, 2, 7, 9, 5);
  it('builds the three templates on a fixed date', () => {
    expect(templateText('meeting', day)).toBe(
      '# Meeting — 2025-03-07\n\n**Attendees:** \n\n## Agenda\n- \n\n## Notes\n\n## Action items\n- [ ] \n',
    );
    expect(templateText('daily', day)).toBe('# 2025-03-07\n\n## Focus\n- \n\n## Notes\n\n## Log\n');
    expect(templateText('todo', day)).toBe('# To-do\n\n- [ ] \n- [ ] \n- [ ] \n');
  });
  it('pads local dates and times', () => {
    expect([localDate(day), localTime(day)]).toEqual(['2025-03-07', '09:05']);
  });
});

describe('export and backup', () => {
  it('joins untrashed notes with a rule and names empty ones Untitled', () => {
    const out = exportAllMarkdown([
      note({ name: 'A', content: ' one \n' }),
      note({ name: 'Gone', content: 'x', trashed: true }),
      note({ name: '', content: 'two' }),
    ]);
    expect(out).toBe('# A\n\none\n\n\n---\n\n# Untitled\n\ntwo\n');
  });

  it('writes no trashed note and no API key, and reads its own output back', () => {
    const settings = defaultSettings();
    settings.ai.apiKey = 'sk-secret';
    const text = buildBackup([note(), note({ id: 'n2', trashed: true })], settings, 42);
    expect(text).not.toContain('sk-secret');
    const back = readBackup(text);
    expect(back?.files.map((n) => n.id)).toEqual(['n1']);
    expect(back?.settings?.ai?.apiKey).toBe('');
    expect(JSON.parse(text).exportedAt).toBe(42);
  });

  it('leaves out records no note can be made of, and mends the rest', () => {
    const good = note({ id: 'ok' });
    const text = JSON.stringify({
      kavro: 'vault',
      files: [good, { id: 'x', content: 5 }, null, { ...good, id: 'f', folder: 3 }],
    });
    const backup = readBackup(text)!;
    expect(backup.files.map((n) => [n.id, n.folder])).toEqual([
      ['ok', undefined],
      ['f', undefined],
    ]);
    expect(backup.tally).toEqual({ repaired: 1, skipped: 2 });
  });

  it.each([['{"files": []}'], ['[1]'], ['not json'], ['{"kavro": "vault", "files": {}}']])('refuses %s', (text) => {
    expect(readBackup(text)).toBeNull();
  });

  it('reports storage usage in mebibytes', async () => {
    const storage = {
      estimate: async () => ({ usage: 1.5 * 1024 * 1024, quota: 2048 * 1024 * 1024 }),
    } as StorageManager;
    expect(await storageUsageText(storage)).toBe('Using 1.5 MB of ~2048.0 MB available.');
    expect(await storageUsageText({} as StorageManager)).toBe('Storage usage is unavailable in this browser.');
  });
});
