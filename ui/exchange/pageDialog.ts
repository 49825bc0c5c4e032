/**
 * A small dialog drawn in the page for the share-link questions: a confirmation, or a
 * passphrase typed into a field that hides it. Never window.prompt, whose text field shows
 * what is typed and which some hosts do not draw at all.
 */
export interface PageQuestion {
  title: string;
  message?: string;
  /** Shows a hidden-text field; the answer is its text. */
  passphrase?: boolean;
  confirmLabel: string;
}

/** The typed text (passphrase), true (confirmed), or null when the user cancels. */
export function askInPage(question: PageQuestion & { passphrase: true }): Promise<string | null>;
export function askInPage(question: PageQuestion): Promise<string | true | null>;
export function askInPage(question: PageQuestion): Promise<string | true | null> {
  return new Promise((resolve) => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const backdrop = document.createElement('div');
    backdrop.className = 'kavro-modal-backdrop';
    const box = document.createElement('form');
    box.className = 'kavro-modal kavro-page-question';
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-modal', 'true');
    box.setAttribute('aria-label', question.title);
    const title = document.createElement('h2');
    title.className = 'kavro-modal-title';
    title.textContent = question.title;
    const body = document.createElement('div');
    body.className = 'kavro-modal-body';
    if (question.message) {
      const p = document.createElement('p');
      p.textContent = question.message;
      body.append(p);
    }
    let field: HTMLInputElement | null = null;
    if (question.passphrase) {
      field = document.createElement('input');
      field.type = 'password';
      field.className = 'kavro-input';
      field.autocomplete = 'off';
      field.setAttribute('aria-label', 'Passphrase');
      body.append(field);
    }
    const actions = document.createElement('div');
    actions.className = 'kavro-modal-actions';
    const cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.className = 'kavro-btn';
    cancel.textContent = 'Cancel';
    const ok = document.createElement('button');
    ok.type = 'submit';
    ok.className = 'kavro-btn is-primary';
    ok.textContent = question.confirmLabel;
    actions.append(cancel, ok);
    box.append(title, body, actions);
    backdrop.append(box);

    const finish = (answer: string | true | null) => {
      backdrop.remove();
      before?.focus();
      resolve(answer);
    };
    box.addEventListener('submit', (e) => {
      e.preventDefault();
      finish(field ? field.value : true);
    });
    cancel.addEventListener('click', () => finish(null));
    backdrop.addEventListener('mousedown', (e) => e.target === backdrop && finish(null));
    box.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        finish(null);
      }
    });
    document.body.append(backdrop);
    (field ?? ok).focus();
  });
}
