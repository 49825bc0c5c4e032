// The page's start: the open note is shown in its editor first, from its saved record alone;
// React and the rest of the app are read after that frame and take the editor over.
import { showEarlyEditor } from '../editor/earlyEditor';
import { readStartState, type StartState } from '../storage/db';
import { inSafeView } from '../storage/pageLifecycle';
import { readPageSavedState } from '../storage/store';
import { applyReader } from '../views/readerStyle';
import '../views/kavro.css';
import './fonts';

const loadApp = () => import('./renderApp');

const showFirst = (saved: StartState) => {
  applyReader(saved.settings.reader);
  // The safe view opens no note, so a note that breaks the view cannot break it again.
  if (inSafeView() || !showEarlyEditor(saved)) return loadApp();
  // After the frame that shows the note, and the one after it: loading the app is one long task.
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(loadApp, 0)));
};

// The open note shows from the head script's read of it alone; every other note is read
// meanwhile, for the app. Without that early read, the whole saved state is waited for.
readStartState().then((start) => {
  const all = readPageSavedState();
  if (start) return showFirst(start);
  return all.then(showFirst, loadApp);
}, loadApp);

// The offline shell; the app works the same without it.
if ('serviceWorker' in navigator && location.protocol !== 'kavro:') {
  window.addEventListener('load', () => {
    navigator.serviceWorker.register(`${import.meta.env.BASE_URL}sw.js`).catch(() => {});
  });
}
