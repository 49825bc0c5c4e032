/**
 * AI provider, model and key, edited on a copy and saved only on "Save". The key field is
 * uncontrolled and starts empty: a saved key is never written into the page, where a note's
 * stylesheet could read it; the dialog says a key is saved instead.
 */
import { useEffect, useState, type KeyboardEvent } from 'react';
import { Modal } from '../views/Modal';
import type { AiProvider, AiSettings } from '../storage/types';
import { PROVIDERS } from './providers';
import { defaultModel, providerOf } from './models';
import { listModels, type ListedModel } from './modelList';
import { hasKey, keyPlace, storeKey, type KeyPlace } from './keyStore';
import './ai.css';

export interface AiSettingsDialogProps {
  open: boolean;
  config: AiSettings;
  onClose: () => void;
  onSave: (config: AiSettings) => void;
}

type ModelsState =
  | { state: 'idle' }
  | { state: 'loading' }
  | { state: 'ready'; models: ListedModel[] }
  | { state: 'failed'; message: string };

export const KEYRING_REFUSED =
  'The system keyring did not take the key, so it is kept in Kavro’s own storage on this computer.';

/** How long typing in the key field pauses before the models are asked for. */
const LIST_DELAY_MS = 400;

/** The saved key, read once per opening so the model list can be fetched without retyping it. */
function useSavedKey(open: boolean, config: AiSettings): { key: string; place: KeyPlace | null } {
  const [state, setState] = useState<{ key: string; place: KeyPlace | null }>({ key: '', place: null });
  useEffect(() => {
    if (!open) return;
    let live = true;
    void keyPlace(config).then((found) => live && setState(found));
    return () => {
      live = false;
    };
  }, [open, config]);
  return state;
}

function useModelList(provider: AiProvider, key: string, delayMs: number): ModelsState {
  const [models, setModels] = useState<ModelsState>({ state: 'idle' });
  useEffect(() => {
    if (!key) {
      setModels({ state: 'idle' });
      return;
    }
    const ctrl = new AbortController();
    setModels({ state: 'loading' });
    const timer = setTimeout(() => {
      listModels(provider, key, { signal: ctrl.signal })
        .then((list) => !ctrl.signal.aborted && setModels({ state: 'ready', models: list }))
        .catch((e: unknown) => {
          if (!ctrl.signal.aborted)
            setModels({
              state: 'failed',
              message: e instanceof Error && e.message ? e.message : 'The models could not be listed.',
            });
        });
    }, delayMs);
    return () => {
      clearTimeout(timer);
      ctrl.abort();
    };
  }, [provider, key, delayMs]);
  return models;
}

export function AiSettingsDialog({ open, config, onClose, onSave }: AiSettingsDialogProps) {
  const [draft, setDraft] = useState({ provider: providerOf(config.provider), model: config.model });
  const [typedKey, setTypedKey] = useState('');
  const [removed, setRemoved] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState('');
  // Remounts the key field, so a fresh copy also starts with an empty field.
  const [copy, setCopy] = useState(0);
  const saved = useSavedKey(open, config);

  useEffect(() => {
    if (!open) return;
    setDraft({ provider: providerOf(config.provider), model: config.model });
    setTypedKey('');
    setRemoved(false);
    setCopy((c) => c + 1);
  }, [open, config]);
  useEffect(() => {
    if (open) setSaveError('');
  }, [open]);

  const provider = PROVIDERS.find((p) => p.id === draft.provider)!;
  const fallback = defaultModel(draft.provider);
  const keySaved = hasKey(config) && !removed;
  // A saved key belongs to the saved provider; another provider needs its own.
  const listingKey = typedKey.trim() || (keySaved && draft.provider === providerOf(config.provider) ? saved.key : '');
  const models = useModelList(draft.provider, listingKey, typedKey.trim() ? LIST_DELAY_MS : 0);

  const save = async () => {
    if (saving) return;
    const model = draft.model.trim();
    const newKey = typedKey.trim();
    const base: AiSettings = { ...config, provider: draft.provider, model };
    if (!newKey && !removed) {
      onSave(base);
      onClose();
      return;
    }
    setSaving(true);
    const kept = await storeKey(newKey);
    setSaving(false);
    onSave({ ...base, ...kept });
    // The keyring answered on opening but refused the key: say where it went instead of closing.
    if (newKey && saved.place?.keyring && !kept.keyInKeyring) setSaveError(KEYRING_REFUSED);
    else onClose();
  };

  const hint = saved.place?.keyring
    ? 'Your key is kept in the system keyring and sent directly to the provider — never to Kavro. Select text in the editor to use AI.'
    : 'Your key is stored only in this browser and sent directly to the provider — never to Kavro. Select text in the editor to use AI.';

  return (
    <Modal
      open={open}
      label="AI settings"
      title="AI settings"
      onClose={onClose}
      actions={
        <>
          <button type="button" className="kavro-btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="kavro-btn is-primary" disabled={saving} onClick={() => void save()}>
            Save
          </button>
        </>
      }
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <label className="kavro-field">
          <span>Provider</span>
          <select
            className="kavro-select"
            value={provider.id}
            onChange={(e) => setDraft({ provider: providerOf(e.target.value), model: '' })}
          >
            {PROVIDERS.map((p) => (
              <option key={p.id} value={p.id}>
                {p.label}
              </option>
            ))}
          </select>
        </label>
        <label className="kavro-field">
          <span>API key</span>
          <input
            key={copy}
            className="kavro-input"
            type="password"
            autoComplete="off"
            spellCheck={false}
            placeholder={keySaved ? 'Key saved — type a new key to replace it' : provider.keyHint}
            onChange={(e) => setTypedKey(e.currentTarget.value)}
          />
        </label>
        {keySaved && !typedKey && (
          <p className="kavro-ai-keyline">
            <span>A key is saved{saved.place?.keyring ? ' in the system keyring' : ''}.</span>
            <button type="button" className="kavro-link-btn" onClick={() => setRemoved(true)}>
              Remove key
            </button>
          </p>
        )}
        {removed && !typedKey && <p className="kavro-ai-keyline">The key will be removed when you save.</p>}
        <label className="kavro-field">
          <span>Model</span>
          <input
            className="kavro-input"
            value={draft.model}
            placeholder={`Default: ${fallback}`}
            spellCheck={false}
            onChange={(e) => setDraft({ ...draft, model: e.target.value })}
          />
        </label>
        <ModelChoices
          models={models}
          fallback={fallback}
          chosen={draft.model.trim()}
          onChoose={(model) => setDraft({ ...draft, model })}
        />
        {saved.place && !saved.place.keyring && saved.place.warning && (
          <p className="kavro-ai-warning" role="status">
            {saved.place.warning}
          </p>
        )}
        {saveError && (
          <p className="kavro-ai-warning" role="alert">
            {saveError}
          </p>
        )}
        <p className="kavro-ai-hint">{hint}</p>
        <button type="submit" hidden />
      </form>
    </Modal>
  );
}

/** Up and down arrows walk the list, Home and End jump to its ends. */
function moveBetweenOptions(e: KeyboardEvent<HTMLDivElement>) {
  const options = [...e.currentTarget.querySelectorAll<HTMLElement>('[role="option"]')];
  const at = options.indexOf(document.activeElement as HTMLElement);
  const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: options.length - 1 }[e.key];
  if (to === undefined || !options.length) return;
  e.preventDefault();
  options[Math.max(0, Math.min(options.length - 1, to))].focus();
}

/** The provider's list under the model field: "Provider default" first, then newest first, the default marked. */
function ModelChoices({
  models,
  fallback,
  chosen,
  onChoose,
}: {
  models: ModelsState;
  fallback: string;
  chosen: string;
  onChoose: (model: string) => void;
}) {
  if (models.state === 'idle') return null;
  if (models.state === 'loading')
    return (
      <p className="kavro-ai-models-status" role="status">
        Loading the models your key can use…
      </p>
    );
  if (models.state === 'failed')
    return (
      <p className="kavro-ai-models-status" role="status">
        {models.message}
      </p>
    );
  const rows: ListedModel[] = [{ id: '', label: `Provider default (${fallback})` }, ...models.models];
  return (
    <div className="kavro-ai-models" role="listbox" aria-label="Models your key can use" onKeyDown={moveBetweenOptions}>
      {rows.map((m) => (
        <button
          key={m.id || '(default)'}
          type="button"
          role="option"
          aria-selected={m.id === chosen}
          className={`kavro-ai-model${m.id === chosen ? ' is-selected' : ''}`}
          onClick={() => onChoose(m.id)}
        >
          <span className="kavro-ai-model-id">{m.id || m.label}</span>
          {m.id === fallback ? (
            <span className="kavro-ai-model-mark">default</span>
          ) : (
            m.id && m.label && <span className="kavro-ai-model-name">{m.label}</span>
          )}
        </button>
      ))}
      {models.models.length === 0 && (
        <p className="kavro-ai-models-status">The provider listed no text models for this key.</p>
      )}
    </div>
  );
}
