/** Keeps the app standing when one note's view fails: that note shows as plain text instead. */
import { Component, type ReactNode } from 'react';
import { PLAIN_TEXT_NOTICE } from '../editor/preview/renderMarkdown';

export interface NoteBoundaryProps {
  /** The note's text, shown plain if its view fails. */
  text: string;
  children: ReactNode;
}

/** Mount with a key per note (and view), so the next note gets its own view again. */
export class NoteBoundary extends Component<NoteBoundaryProps, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="kavro-canvas">
        <article className="kavro-editor kavro-prose">
          <p className="kavro-render-notice" role="note">
            {PLAIN_TEXT_NOTICE}
          </p>
          <pre className="kavro-plain-text">{this.props.text}</pre>
        </article>
      </div>
    );
  }
}
