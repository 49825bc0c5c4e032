// The page's start: the open note is shown in its editor first, from the saved state alone;
// React and the rest of the app are read after that frame and take the editor over.
import { showEarlyEditor } from '../editor/earlyEditor';
import { inSafeView, readPageSavedState } from '../storage/store';
import { applyReader } from '../views/readerStyle';
import '../views/kavro.css';
import './fonts';

const loadApp = () => import('./renderApp');

readPageSavedState().then((saved) => {
  applyReader(saved.settings.reader);
  // The safe view opens no note, so a note that breaks the view cannot break it again.
  if (inSafeView() || !showEarlyEditor(saved)) return loadApp();
  // After the frame that shows the note, and the one after it: loading the app is one long task.
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(loadApp, 0)));
}, loadApp);

// The offline shell; the app works the same without it.
if ('serviceWorker' in navigator && location.protocol !== 'kavro:') {
  window.addEventListener('load', () => {
    navigator.serviceWorker.register(`${import.meta.env.BASE_URL}sw.js`).catch(() => {});
  });
}
