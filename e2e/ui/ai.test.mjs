// The AI assistant in Chromium against a local stand-in for the providers, which
// streams each provider's event format in small chunks with pauses.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { buildUi, launchBrowser, newAppPage, openSharedNote, runCommand, serveUi } from '../lib/browser.mjs';
import { aiStub } from '../lib/aiStub.mjs';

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
  assert.deepEqual(sent.map((m) => m.length), [2, 2]);
  assert.equal(sent[1][1].content, 'Anything else?');
  assert.match(sent[1][0].content, /^You are a helpful assistant answering questions about the user's note titled "Recipe"\. Base answers on this note:\n\n# Recipe/);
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
  await page.waitForFunction(() => document.querySelector('.cm-content')?.textContent.includes('AI request failed (500)'));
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
  await page.getByRole('toolbar', { name: 'AI actions' }).getByRole('button', { name: 'Continue' }).click();
  await page.getByRole('button', { name: 'Stop' }).click();
  g.open();
  await page.waitForTimeout(600);
  const text = await page.locator('.cm-content').innerText();
  assert.match(text, /Keep this sentence\./);
  assert.doesNotMatch(text, /and more/);
  await page.getByRole('button', { name: 'Stop' }).waitFor({ state: 'detached' });
  await context.close();
});
