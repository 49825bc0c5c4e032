// The root error boundary: whatever throws while the app renders, the user sees what happened
// and two ways to their notes, never a blank page. It reads the notes straight from the
// database, so it works when the store is what failed.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { browserDb } from '../storage/db';
import { checkNotes } from '../storage/records';
import { SAFE_VIEW_PARAM } from '../storage/pageLifecycle';
import { EXPORT_ALL_FILE_NAME, exportAllMarkdown } from '../exchange/exportAll';
import { download } from '../exchange/download';

async function exportEverything(): Promise<void> {
  const { notes } = checkNotes(await browserDb.getAll('files'));
  download(EXPORT_ALL_FILE_NAME, exportAllMarkdown(notes), 'text/markdown');
}

export class CrashScreen extends Component<{ children: ReactNode }, { error: unknown }> {
  state = { error: null as unknown };

  static getDerivedStateFromError(error: unknown) {
    return { error };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error('Kavro could not show its view:', error, info.componentStack);
  }

  render() {
    const { error } = this.state;
    if (error === null) return this.props.children;
    const text = error instanceof Error ? error.message : String(error);
    const safe = () => {
      const url = new URL(location.href);
      url.searchParams.set(SAFE_VIEW_PARAM, '1');
      url.hash = '';
      location.assign(url.toString());
    };
    return (
      <div className="kavro-crash" role="alert">
        <h1>Something went wrong while showing your notes.</h1>
        <p>Your notes are still saved. You can download all of them, or reload into a safe view that opens no note.</p>
        <pre>{text}</pre>
        <div className="kavro-crash-actions">
          <button
            type="button"
            className="kavro-btn is-primary"
            onClick={() => void exportEverything().catch(() => window.alert('Couldn’t read the notes to export them.'))}
          >
            Export all notes
          </button>
          <button type="button" className="kavro-btn" onClick={safe}>
            Reload in safe view
          </button>
        </div>
      </div>
    );
  }
}
