import { describe, expect, it } from 'vitest';
import { readBackup, backupMessage } from '../exchange/backup';
import { readSavedState } from './db';
import { checkNotes, checkSettings } from './records';
import { defaultSettings } from './types';
import { freshDb, note, readyStore, seed } from './test-helpers';

describe('records from outside', () => {
  it.each([
    ['no text', { id: 'x', name: 'Evil', updatedAt: 1 }, null],
    ['null', null, null],
    ['a string', 'note', null],
    ['text of the wrong kind', { id: 'x', content: 42 }, null],
    ['only text', { content: '# Kept' }, { name: 'Kept', autoNamed: true, dir: 'auto', repaired: true }],
    [
      'bad fields',
      { id: 'y', content: 'c', name: 7, dir: 'up', createdAt: 'soon', trashed: 'yes', folder: ' a//b ' },
      { id: 'y', name: 'c', dir: 'auto', folder: 'a/b', repaired: true },
    ],
    ['a sound record', { ...note({ id: 'z', content: 'ok', folder: 'w' }) }, { id: 'z', repaired: false }],
  ])('%s', (_case, raw, expected) => {
    const { notes, tally } = checkNotes([raw], 5);
    if (expected === null) {
      expect(notes).toEqual([]);
      expect(tally).toEqual({ repaired: 0, skipped: 1 });
      return;
    }
    const { repaired, ...fields } = expected;
    expect(notes[0]).toMatchObject(fields);
    expect(tally).toEqual({ repaired: repaired ? 1 : 0, skipped: 0 });
    expect(typeof notes[0].id).toBe('string');
  });

  it('takes a sound record as it is, and drops what it does not know even from an otherwise sound one', () => {
    const synced = { state: { size: 2, mtimeNs: '5', ctimeNs: '6', ino: '7' }, hash: 'h', eol: '\n' as const };
    const sound = note({ content: 'ok', folder: 'w', path: 'w/a.md', listedPath: 'w/a.md', synced });
    const stray = { ...note({ content: 'ok', synced }), extra: 1 };
    const strayState = note({ content: 'ok', synced: { ...synced, state: { ...synced.state, extra: 1 } as never } });
    const { notes } = checkNotes([sound, stray, strayState]);
    expect(notes[0]).toBe(sound);
    expect(notes[1]).not.toHaveProperty('extra');
    expect(notes[2].synced?.state).toEqual(synced.state);
  });

  it('gives the second of two records with one id an id of its own', () => {
    const { notes } = checkNotes([
      { id: 'a', content: '1' },
      { id: 'a', content: '2' },
    ]);
    expect(new Set(notes.map((n) => n.id)).size).toBe(2);
  });

  it('keeps sound settings and puts the defaults where a field has the wrong kind', () => {
    const s = checkSettings({
      reader: { font: 'mono', width: 3 },
      ai: { provider: 'openai', apiKey: null },
      goal: -2,
      folders: ['a', 5, '.x', 'a'],
    });
    expect(s).toEqual({
      reader: { font: 'mono' },
      ai: { ...defaultSettings().ai, provider: 'openai', apiKey: '' },
      goal: 0,
      folders: ['a', 'x'],
      spellcheck: true,
    });
    expect([false, 'no'].map((spellcheck) => checkSettings({ spellcheck }).spellcheck)).toEqual([false, true]);
    expect(checkSettings({ reader: null, ai: 'k' }).reader).toEqual({ font: 'serif', width: 'normal', size: 'md' });
  });
});

describe('a backup with bad records', () => {
  it('restores the sound ones and says how many were left out', async () => {
    const store = await readyStore();
    const backup = readBackup(
      JSON.stringify({
        kavro: 'vault',
        files: [{ id: 'x', name: 'Evil', updatedAt: 1 }, note({ id: 'g', name: 'Good', content: 'fine' })],
        settings: { reader: 'x' },
      }),
    )!;
    store.importVault(backup.files, backup.settings);
    expect(store.getSnapshot().files.map((f) => f.name)).toContain('Good');
    expect(backupMessage(backup)).toBe('1 damaged note could not be read and was left out.');
    expect(backupMessage(readBackup('{"kavro":"vault","files":[null]}')!)).toBe(
      'Nothing was restored. 1 damaged note could not be read and was left out.',
    );
  });
});

describe('reading back the database', () => {
  it('starts with the sound notes when a stored record is damaged, and says so', async () => {
    const db = freshDb();
    await seed(db, [note({ id: 'ok', content: 'kept' })], {
      activeId: 'bad',
      openIds: ['bad', 'ok', 7],
      settings: { reader: null },
      theme: 'neon',
    });
    await db.put('files', { id: 'bad', name: 'Evil', updatedAt: 1 });
    const saved = await readSavedState(db);
    expect(saved.files.map((f) => f.id)).toEqual(['ok']);
    expect(saved).toMatchObject({
      activeId: 'ok',
      openIds: ['ok'],
      theme: 'system',
      damaged: { repaired: 0, skipped: 1 },
    });
    expect(saved.settings.reader).toEqual({ font: 'serif', width: 'normal', size: 'md' });
  });
});
