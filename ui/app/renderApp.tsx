import { createRoot } from 'react-dom/client';
import { MarkdownApp } from '../views/MarkdownApp';

createRoot(document.getElementById('root')!).render(<MarkdownApp />);
