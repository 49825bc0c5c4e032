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
    const kept = note({ pinned: true, trashed: true, trashedAt: 4, conflicts: [{ mine: 'm', at: 1 }] });
    const { notes } = checkNotes([sound, stray, strayState, kept]);
    expect(notes[0]).toBe(sound);
    expect(notes[3]).toBe(kept);
    expect(notes[1]).not.toHaveProperty('extra');
    expect(notes[2].synced?.state).toEqual(synced.state);
  });

  // A record is taken as it is only when nothing in it needs mending or dropping.
  const synced = { state: { size: 2, mtimeNs: '5', ctimeNs: '5', ino: '7' }, hash: 'h' };
  it.each([
    ['pinned false', { pinned: false }, {}],
    ['trashed false', { trashed: false }, {}],
    ['trashed without a time', { trashed: true }, { trashed: true, trashedAt: 9 }],
    ['a time without trashed', { trashedAt: 3 }, {}],
    ['an empty folder', { folder: '' }, {}],
    ['a folder to normalise', { folder: 'a//b' }, { folder: 'a/b' }],
    ['an empty path', { path: '' }, {}],
    ['no order', { order: undefined }, { order: 1 }],
    ['no conflicts left', { conflicts: [] }, {}],
    ['a conflict with more', { conflicts: [{ mine: 'm', at: 1, x: 1 }] }, { conflicts: [{ mine: 'm', at: 1 }] }],
    ['synced with a bad line end', { synced: { ...synced, eol: 'x' } }, { synced }],
    ['synced without a hash', { synced: { state: synced.state } }, {}],
    ['a state with a bad time', { synced: { ...synced, state: { ...synced.state, ctimeNs: '1.5' } } }, {}],
  ])('mends a record with %s', (_case, change, mended) => {
    const base = note({ id: 'm', content: 'ok', createdAt: 1, updatedAt: 2, order: 3 });
    const raw = { ...base, ...change } as Record<string, unknown>;
    const { notes } = checkNotes([raw], 9);
    expect(notes[0]).not.toBe(raw);
    expect(notes[0]).toEqual({ ...base, ...mended });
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
