/** Root component of the UI. */
export function MarkdownApp() {
  return <main className="kavro-app">Kavro</main>;
}
