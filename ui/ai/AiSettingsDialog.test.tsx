import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { AiSettingsDialog, KEYRING_REFUSED } from './AiSettingsDialog';
import type { AiSettings } from '../storage/types';

afterEach(() => {
  cleanup();
  delete window.__KAVRO_HOST__;
  vi.unstubAllGlobals();
});

const config: AiSettings = { provider: 'openai', apiKey: '', model: '' };

async function saveTyped(key: string, onSave = vi.fn(), onClose = vi.fn()) {
  render(<AiSettingsDialog open config={config} onClose={onClose} onSave={onSave} />);
  await act(async () => {});
  fireEvent.change(screen.getByLabelText('API key'), { target: { value: key } });
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Save' })));
  return { onSave, onClose };
}

describe('AiSettingsDialog inside the host', () => {
  it('keeps the new key in the keyring and closes', async () => {
    vi.stubGlobal('fetch', async () => Response.json({ data: [] }));
    const invoke = vi.fn(async () => '');
    window.__KAVRO_HOST__ = { invoke };
    const { onSave, onClose } = await saveTyped('sk-new');
    expect(invoke).toHaveBeenCalledWith('set_ai_key', { key: 'sk-new' });
    expect(onSave).toHaveBeenCalledWith({ provider: 'openai', apiKey: '', model: '', keyInKeyring: true });
    expect(onClose).toHaveBeenCalled();
  });

  it('says where the key went when the keyring answered on opening but refused it', async () => {
    vi.stubGlobal('fetch', async () => Response.json({ data: [] }));
    window.__KAVRO_HOST__ = {
      invoke: async (command: string) => {
        if (command === 'set_ai_key') throw 'The system keyring could not be reached: prompt dismissed';
        return '';
      },
    };
    const { onSave, onClose } = await saveTyped('sk-new');
    expect(onSave).toHaveBeenCalledWith({ provider: 'openai', apiKey: 'sk-new', model: '', keyInKeyring: false });
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toBe(KEYRING_REFUSED);
  });
});
