import { localDate } from './dates';

/** Marks, inside a template, where the user writes first. */
const CARET = '\u0000';

/** A note template of the palette ("New from template: " + label). */
export interface NoteTemplate {
  id: 'daily' | 'meeting' | 'todo';
  label: string;
  build(date: string): string;
}

export const noteTemplates: readonly NoteTemplate[] = [
  {
    id: 'daily',
    label: 'Daily note',
    build: (date) => [`# ${date}`, '', '## Focus', `- ${CARET}`, '', '## Notes', '', '## Log', ''].join('\n'),
  },
  {
    id: 'meeting',
    label: 'Meeting notes',
    build: (date) =>
      [
        `# Meeting — ${date}`,
        '',
        `**Attendees:** ${CARET}`,
        '',
        '## Agenda',
        '- ',
        '',
        '## Notes',
        '',
        '## Action items',
        '- [ ] ',
        '',
      ].join('\n'),
  },
  {
    id: 'todo',
    label: 'To-do list',
    build: () => ['# To-do', '', `- [ ] ${CARET}`, '- [ ] ', '- [ ] ', ''].join('\n'),
  },
];

/** A template's text for today (or the given day), and where in it the user writes first. */
export function templateNote(id: NoteTemplate['id'], now: Date = new Date()): { text: string; caret: number } {
  const tpl = noteTemplates.find((t) => t.id === id);
  if (!tpl) throw new Error(`Unknown template: ${id}`);
  const marked = tpl.build(localDate(now));
  const caret = marked.indexOf(CARET);
  return { text: marked.replace(CARET, ''), caret: caret < 0 ? marked.length : caret };
}

/** The text of a template for today (or the given day). */
export const templateText = (id: NoteTemplate['id'], now: Date = new Date()): string => templateNote(id, now).text;
