import { createRoot } from 'react-dom/client';
import { MarkdownApp } from '../views/MarkdownApp';
import { CrashScreen } from '../views/CrashScreen';
import { installAutomationHook } from '../storage/automation';

installAutomationHook();

createRoot(document.getElementById('root')!).render(
  <CrashScreen>
    <MarkdownApp />
  </CrashScreen>,
);
