/** AI provider, model and key, edited on a copy and saved only on "Save". */
import { useEffect, useState } from 'react';
import { Modal } from '../views/Modal';
import type { AiSettings } from '../storage/types';
import { PROVIDERS } from './providers';
import { defaultModel, providerOf } from './models';

export interface AiSettingsDialogProps {
  open: boolean;
  config: AiSettings;
  onClose: () => void;
  onSave: (config: AiSettings) => void;
}

export function AiSettingsDialog({ open, config, onClose, onSave }: AiSettingsDialogProps) {
  const [draft, setDraft] = useState(config);
  useEffect(() => {
    if (open) setDraft(config);
  }, [open, config]);
  const provider = PROVIDERS.find((p) => p.id === providerOf(draft.provider))!;
  const save = () => {
    // An empty model stays empty: it means the provider's default at the time of each request.
    onSave({ ...draft, model: draft.model.trim() });
    onClose();
  };
  return (
    <Modal
      open={open}
      label="AI settings"
      title="AI settings"
      onClose={onClose}
      actions={
        <>
          <button type="button" className="kavro-btn" onClick={onClose}>Cancel</button>
          <button type="button" className="kavro-btn is-primary" onClick={save}>Save</button>
        </>
      }
    >
      <form onSubmit={(e) => { e.preventDefault(); save(); }}>
        <label className="kavro-field">
          <span>Provider</span>
          <select
            className="kavro-select"
            value={provider.id}
            onChange={(e) => setDraft({ ...draft, provider: providerOf(e.target.value), model: '' })}
          >
            {PROVIDERS.map((p) => <option key={p.id} value={p.id}>{p.label}</option>)}
          </select>
        </label>
        <label className="kavro-field">
          <span>Model</span>
          <input className="kavro-input" value={draft.model} placeholder={defaultModel(provider.id)} onChange={(e) => setDraft({ ...draft, model: e.target.value })} />
        </label>
        <label className="kavro-field">
          <span>API key</span>
          <input
            className="kavro-input"
            type="password"
            autoComplete="off"
            spellCheck={false}
            value={draft.apiKey}
            placeholder={provider.keyHint}
            onChange={(e) => setDraft({ ...draft, apiKey: e.target.value })}
          />
        </label>
        <p className="kavro-ai-hint">Your key is stored only in this browser and sent directly to the provider — never to Kavro. Select text in the editor to use AI.</p>
        <button type="submit" hidden />
      </form>
    </Modal>
  );
}
