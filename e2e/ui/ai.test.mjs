// The AI assistant in Chromium against a local stand-in for the providers, which
// streams each provider's event format in small chunks with pauses.
import { after, before, test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { buildUi, launchBrowser, newAppPage, openSharedNote, runCommand, serveUi } from '../lib/browser.mjs';
import { aiStub, keyOf } from '../lib/aiStub.mjs';
import { waitUntil } from '../lib/host.mjs';
import { violations } from '../lib/axe.mjs';

let server;
let browser;
let stub;
let answer = () => ({ tokens: ['ok'] });

before(async () => {
  const dist = await buildUi({
    VITE_KAVRO_OPENAI_BASE: '/_ai/openai',
    VITE_KAVRO_ANTHROPIC_BASE: '/_ai/anthropic',
    VITE_KAVRO_GOOGLE_BASE: '/_ai/google',
  });
  stub = aiStub((req) => answer(req));
  server = await serveUi({ dist, handle: stub.handle });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function openNote(text, { key = 'sk-test', provider = 'openai' } = {}) {
  const { context, page, dialogs } = await newAppPage(browser, server);
  await openSharedNote(page, server.url, text);
  if (key) {
    await runCommand(page, 'AI settings');
    const dialog = page.getByRole('dialog', { name: 'AI settings' });
    await dialog.getByLabel('Provider').selectOption(provider);
    await dialog.getByLabel('API key').fill(key);
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
  }
  return { context, page, dialogs };
}

function gate() {
  let open;
  const wait = new Promise((ok) => (open = ok));
  return { wait, open };
}

test('"AI: Summarize note" shows Generating… until the answer arrives', async () => {
  const g = gate();
  answer = () => ({ tokens: ['- packed', '\n- booked'], wait: g.wait });
  const before = stub.requests.length;
  const { context, page } = await openNote('# Trip\n\nPack the tent and book the train.', { provider: 'anthropic' });
  await runCommand(page, 'AI: Summarize note');
  await page.waitForFunction(() => document.querySelector('.cm-content')?.textContent.includes('Generating…'));
  assert.match(await page.locator('.cm-content').innerText(), /Summary of Trip/);
  g.open();
  await page.waitForFunction(() => document.querySelector('.cm-content')?.textContent.includes('booked'));
  assert.doesNotMatch(await page.locator('.cm-content').innerText(), /Generating/);
  const sent = stub.requests.slice(before);
  assert.equal(sent.length, 1);
  assert.equal(sent[0].provider, 'anthropic');
  assert.equal(sent[0].headers['x-api-key'], 'sk-test');
  assert.equal(sent[0].body.system, 'Summarize this note in a few clear bullet points. Return Markdown.');
  assert.match(sent[0].body.messages[0].content, /Pack the tent/);
  await context.close();
});

test('the chat answers each question from the note alone', async () => {
  answer = (req) => ({ tokens: [`Answer to ${req.body.messages[1].content}`, '.'] });
  const before = stub.requests.length;
  const { context, page } = await openNote('# Recipe\n\nTwo eggs.');
  await runCommand(page, 'AI: Chat with note');
  const chat = page.getByRole('dialog', { name: 'Chat with note' });
  for (const q of ['How many eggs?', 'Anything else?']) {
    await chat.getByPlaceholder('Ask a question…').fill(q);
    await chat.getByPlaceholder('Ask a question…').press('Enter');
    await chat.locator('.kavro-chat-assistant', { hasText: `Answer to ${q}.` }).waitFor();
  }
  const sent = stub.requests.slice(before).map((r) => r.body.messages);
  assert.deepEqual(
    sent.map((m) => m.length),
    [2, 2],
  );
  assert.equal(sent[1][1].content, 'Anything else?');
  assert.match(
    sent[1][0].content,
    /^You are a helpful assistant answering questions about the user's note titled "Recipe"\. Base answers on this note:\n\n# Recipe/,
  );
  await context.close();
});

test('the selection bar streams "Improve" into the note, and a failure becomes a quoted warning line', async () => {
  answer = () => ({ tokens: ['Much ', 'better ', 'words.'] });
  const { context, page } = await openNote('Some clumsy words here.', { provider: 'google' });
  await page.locator('.cm-content').click();
  await page.keyboard.press('Control+a');
  await page.getByRole('toolbar', { name: 'AI actions' }).getByRole('button', { name: '✦ Improve' }).click();
  await page.waitForFunction(() => document.querySelector('.cm-content')?.textContent.includes('Much better words.'));
  assert.doesNotMatch(await page.locator('.cm-content').innerText(), /clumsy/);
  assert.equal(await page.evaluate(() => getSelection().toString()), 'Much better words.');

  answer = () => ({ status: 500, body: JSON.stringify({ error: 'overloaded ' + 'x'.repeat(400) }) });
  await page.keyboard.press('Control+a');
  await page.getByRole('toolbar', { name: 'AI actions' }).getByRole('button', { name: 'Summarize' }).click();
  await page.waitForFunction(() =>
    document.querySelector('.cm-content')?.textContent.includes('AI request failed (500)'),
  );
  const text = await page.locator('.cm-content').innerText();
  assert.match(text, /AI request failed \(500\)\. \{"error":"overloaded x+/);
  assert.doesNotMatch(text, /x{301}/);
  await context.close();
});

test('without a key, AI commands open the settings and send nothing', async () => {
  const before = stub.requests.length;
  const { context, page } = await openNote('# Plain\n\ntext', { key: '' });
  await runCommand(page, 'AI: Summarize note');
  await page.getByRole('dialog', { name: 'AI settings' }).waitFor();
  assert.equal(stub.requests.length, before);
  await context.close();
});

test('Stop ends a selection answer: nothing more is written', async () => {
  const g = gate();
  answer = () => ({ tokens: ['first ', 'and more'], wait: g.wait });
  const { context, page } = await openNote('Keep this sentence.');
  await page.locator('.cm-content').click();
  await page.keyboard.press('Control+a');
  const before = stub.requests.length;
  await page.getByRole('toolbar', { name: 'AI actions' }).getByRole('button', { name: 'Continue' }).click();
  const request = await waitUntil(() => stub.requests[before], { what: 'the answer to be asked for' });
  await page.getByRole('button', { name: 'Stop' }).click();
  // The stand-in holds the rest back until the page has hung up (or a deadline passes), so a
  // slow abort cannot let the whole answer through first.
  const closed = await Promise.race([
    request.closed,
    new Promise((ok) => setTimeout(ok, 10_000, 'still reading after 10 s')),
  ]);
  g.open();
  assert.equal(closed, 'cut', 'the page stopped reading the answer');
  const text = await page.locator('.cm-content').innerText();
  assert.match(text, /Keep this sentence\./);
  assert.doesNotMatch(text, /and more/);
  await page.getByRole('button', { name: 'Stop' }).waitFor({ state: 'detached' });
  await context.close();
});

// The defaults the build ships (ui/ai/models.ts); a new user who leaves the model empty sends these.
const defaults = { openai: 'gpt-6-luna', anthropic: 'claude-haiku-5-5', google: 'gemini-3.8-flash' };
const modelSent = (r) =>
  r.provider === 'google' ? decodeURIComponent(r.path.split('/models/')[1].split(':')[0]) : r.body.model;

test('a new user who leaves the model empty gets an answer from each provider, sent to its current default', async () => {
  answer = () => ({ tokens: ['Packing ', 'list'] });
  for (const provider of ['openai', 'anthropic', 'google']) {
    const before = stub.requests.length;
    const { context, page } = await openNote('Tent, stove, map.', { provider, key: `key-${provider}` });
    await runCommand(page, 'AI: Title this note');
    await page
      .getByRole('tab', { name: /Packing list/ })
      .first()
      .waitFor();
    const sent = stub.requests.slice(before);
    assert.equal(sent.length, 1);
    assert.equal(modelSent(sent[0]), defaults[provider]);
    assert.equal(keyOf(sent[0]), `key-${provider}`);
    // The key never travels in the address, and the empty model stays empty in the settings.
    assert.doesNotMatch(sent[0].path + sent[0].search, /key-/);
    await runCommand(page, 'AI settings');
    assert.equal(
      await page
        .getByRole('dialog', { name: 'AI settings' })
        .getByRole('textbox', { name: 'Model', exact: true })
        .inputValue(),
      '',
    );
    await context.close();
  }
});

test('the AI settings list the models the key can use, newest first, with the default marked', async () => {
  const cases = {
    openai: ['Provider default (gpt-6-luna)', 'gpt-6-terra', 'gpt-6-luna default', 'gpt-5.6-luna'],
    anthropic: [
      'Provider default (claude-haiku-5-5)',
      'claude-haiku-5-5 default',
      'claude-sonnet-5-5 Claude Sonnet 5.5',
      'claude-haiku-4-5-20251001 Claude Haiku 4.5',
    ],
    google: [
      'Provider default (gemini-3.8-flash)',
      'gemini-3.8-flash default',
      'gemini-3.7-flash Gemini 3.7 Flash',
      'gemini-3.5-flash Gemini 3.5 Flash',
    ],
  };
  answer = () => ({ tokens: ['fine'] });
  for (const [provider, rows] of Object.entries(cases)) {
    const { context, page } = await openNote('Notes on lists.', { key: '' });
    await runCommand(page, 'AI settings');
    const dialog = page.getByRole('dialog', { name: 'AI settings' });
    await dialog.getByLabel('Provider').selectOption(provider);
    await dialog.getByLabel('API key').fill(`list-${provider}`);
    const list = dialog.getByRole('listbox', { name: 'Models your key can use' });
    await list.waitFor();
    const texts = (await list.getByRole('option').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim());
    assert.deepEqual(texts, rows, provider);
    // The arrows walk the list from the keyboard.
    await list.getByRole('option').first().focus();
    await page.keyboard.press('ArrowDown');
    assert.match(
      await page.evaluate(() => document.activeElement.textContent),
      new RegExp(`^${rows[1].split(' ')[0].replace(/[.]/g, '\\.')}`),
    );
    if (provider === 'openai')
      assert.deepEqual(
        await violations(page, '[role=dialog][aria-label="AI settings"]'),
        [],
        'the AI settings with their model list',
      );
    const asked = stub.listRequests.filter((r) => r.provider === provider).at(-1);
    assert.equal(keyOf(asked), `list-${provider}`);
    assert.doesNotMatch(asked.search, /list-/);

    // Picking from the list fills the field, typing stays possible, and the choice is what is sent.
    const third = rows[2].split(' ')[0];
    await list.getByRole('option', { name: new RegExp(`^${third.replace(/[.]/g, '\\.')}`) }).click();
    assert.equal(await dialog.getByRole('textbox', { name: 'Model', exact: true }).inputValue(), third);
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    const before = stub.requests.length;
    await runCommand(page, 'AI: Title this note');
    await page.getByRole('tab', { name: /fine/ }).first().waitFor();
    assert.equal(modelSent(stub.requests[before]), third);
    await context.close();
  }
});

test('a refused key is said in the settings, and a model that is gone offers the settings in one click', async () => {
  const { context, page } = await openNote('Old model here.', { key: '' });
  await runCommand(page, 'AI settings');
  let dialog = page.getByRole('dialog', { name: 'AI settings' });
  await dialog.getByLabel('API key').fill('sk-refused');
  await dialog.getByText('OpenAI refused the API key (401). Check the key in AI settings.').waitFor();
  await dialog.getByLabel('API key').fill('sk-fine');
  await dialog.getByRole('textbox', { name: 'Model', exact: true }).fill('gpt-4-turbo-gone');
  await dialog.getByRole('button', { name: 'Save' }).click();

  answer = () => ({ status: 404, body: JSON.stringify({ error: { code: 'model_not_found' } }) });
  await runCommand(page, 'AI: Title this note');
  const notice = page
    .locator('.kavro-notice')
    .filter({ hasText: 'The model gpt-4-turbo-gone is no longer offered by OpenAI. Choose another in AI settings.' });
  await notice.waitFor();
  assert.deepEqual(await violations(page, '.kavro-notices'), [], 'the AI notice');
  await notice.getByRole('button', { name: 'AI settings' }).click();
  dialog = page.getByRole('dialog', { name: 'AI settings' });
  await dialog.waitFor();
  assert.equal(await dialog.getByRole('textbox', { name: 'Model', exact: true }).inputValue(), 'gpt-4-turbo-gone');
  await notice.waitFor({ state: 'detached' });
  await dialog.getByRole('button', { name: 'Cancel' }).click();

  // From the chat too: the answer bubble says it, with the settings a click away, in the chat's place.
  await runCommand(page, 'AI: Chat with note');
  const chat = page.getByRole('dialog', { name: 'Chat with note' });
  await chat.getByPlaceholder('Ask a question…').fill('Still there?');
  await chat.getByPlaceholder('Ask a question…').press('Enter');
  const bubble = chat.locator('.kavro-chat-assistant', {
    hasText: '⚠️ The model gpt-4-turbo-gone is no longer offered by OpenAI.',
  });
  await bubble.getByRole('button', { name: 'AI settings' }).click();
  await dialog.waitFor();
  await chat.waitFor({ state: 'detached' });
  await context.close();
});

test('the saved key never sits in a DOM attribute, where a note’s stylesheet could read it', async () => {
  const secret = 'sk-live-AbC123xyz';
  const { context, page } = await openNote('# Plain note', { key: secret });
  const leaks = () =>
    page.evaluate(
      (k) => ({
        html: document.documentElement.outerHTML.includes(k),
        selector: document.querySelector(`[value*="${k.slice(3, 9)}"]`) !== null,
      }),
      secret,
    );
  await runCommand(page, 'AI settings');
  const dialog = page.getByRole('dialog', { name: 'AI settings' });
  await dialog.getByText('A key is saved.').waitFor();
  assert.equal(await dialog.getByLabel('API key').inputValue(), '');
  assert.deepEqual(await leaks(), { html: false, selector: false });
  // Typing a new key leaves no attribute either.
  await dialog.getByLabel('API key').fill(secret + '2');
  assert.deepEqual(await leaks(), { html: false, selector: false });
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await context.close();
});
