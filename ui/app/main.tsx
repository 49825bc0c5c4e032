import { createRoot } from 'react-dom/client';
import { MarkdownApp } from '../views/MarkdownApp';
import './fonts';

createRoot(document.getElementById('root')!).render(<MarkdownApp />);

// The offline shell; the app works the same without it.
if ('serviceWorker' in navigator && location.protocol !== 'kavro:') {
  window.addEventListener('load', () => {
    navigator.serviceWorker.register(`${import.meta.env.BASE_URL}sw.js`).catch(() => {});
  });
}
