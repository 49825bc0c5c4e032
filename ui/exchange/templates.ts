import { localDate } from './dates';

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
    build: (date) => [`# ${date}`, '', '## Focus', '- ', '', '## Notes', '', '## Log', ''].join('\n'),
  },
  {
    id: 'meeting',
    label: 'Meeting notes',
    build: (date) =>
      [`# Meeting — ${date}`, '', '**Attendees:** ', '', '## Agenda', '- ', '', '## Notes', '', '## Action items', '- [ ] ', ''].join('\n'),
  },
  {
    id: 'todo',
    label: 'To-do list',
    build: () => ['# To-do', '', '- [ ] ', '- [ ] ', '- [ ] ', ''].join('\n'),
  },
];

/** The text of a template for today (or the given day). */
export function templateText(id: NoteTemplate['id'], now: Date = new Date()): string {
  const tpl = noteTemplates.find((t) => t.id === id);
  if (!tpl) throw new Error(`Unknown template: ${id}`);
  return tpl.build(localDate(now));
}
