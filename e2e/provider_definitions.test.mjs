// Profiles made in the settings form of the real window reach the providers'
// real paths with the real headers, checked by fakes written from the
// providers' published API definitions (fakeProvider.mjs): each saved profile is
// moved to its fake by its host alone, so the path, the scheme and the key
// that reach the fake are the form's own. The fakes serve HTTPS with a
// certificate made here, which the backend trusts through NODE_EXTRA_CA_CERTS.
//
// 1. 新建 → 类型 gemini → key → 保存 gives a Gemini profile at Google's
//    endpoint; a job of two pictures with one refused keeps the other and says
//    why the refused one is missing, in the toast and on the card.
// 2. An OpenAI profile from the form and a reference masked with the mouse:
//    the edit goes to /v1/images/edits with only the fields the definition
//    has (no moderation), its image and mask as PNG.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { bytesKind, filesOf, startDefinedGemini, startDefinedOpenAi } from './fakeProvider.mjs';
import { windowInput } from './generationApp.mjs';
import { startApp } from './harness.mjs';
import { makeNoisyPng } from './png.mjs';
import { backendAccess, builtBackend, elementActions, place, until } from './testing.mjs';

const GEMINI_KEY = 'AIzaSy-e2e-definitions-3c4d5e6f';
const OPENAI_KEY = 'sk-e2e-definitions-7a8b9c0d';
const SETTINGS = '//div[@role="dialog" and @aria-labelledby="settings-panel-title"]';
const REFUSAL = 'The image was blocked: it may show a real person.';

let dir;
let app;
let gemini;
let openai;
let actions;
let input;

/** The fake's answers for its next requests, by position (null: its own), from a clean record. */
function answerInTurn(fake, replies) {
  fake.reset();
  const usual = fake.respond;
  fake.respond = (request, index) => replies[index] ?? usual(request, index);
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'vardelle-definitions-'));
  const tls = { key: join(dir, 'key.pem'), cert: join(dir, 'cert.pem') };
  execFileSync(
    'openssl',
    ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1'].concat([
      '-addext',
      'subjectAltName=IP:127.0.0.1',
      '-keyout',
      tls.key,
      '-out',
      tls.cert,
    ]),
    { stdio: 'ignore' },
  );
  const pem = { key: readFileSync(tls.key), cert: readFileSync(tls.cert) };
  [gemini, openai] = await Promise.all([
    startDefinedGemini(GEMINI_KEY, { tls: pem }),
    startDefinedOpenAi(OPENAI_KEY, { tls: pem }),
  ]);
  const backend = builtBackend();
  const resources = join(dir, 'resources');
  mkdirSync(join(resources, 'backend'), { recursive: true });
  place(backend.node, join(resources, 'backend', 'node'));
  place(backend.server, join(resources, 'backend', 'server.mjs'));
  app = await startApp({
    resourceDir: resources,
    env: { ...backendAccess.env, NODE_EXTRA_CA_CERTS: tls.cert },
  });
  actions = elementActions(app);
  input = windowInput(app);
});

after(async () => {
  await app?.close();
  await gemini?.close();
  await openai?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const bodyText = () => app.executeScript('return document.body.innerText;');
const typeInto = async (locator, text) => {
  const element = await until(() => actions.findElement(locator), locator);
  await app.request('POST', `/element/${element}/value`, { text });
};

async function backendUrl() {
  return (await app.command('ensure_backend_service', {})).baseUrl;
}

async function backendProfiles() {
  const answer = await fetch(`${await backendUrl()}/api/provider-profiles`, {
    headers: backendAccess.headers(),
  });
  return (await answer.json()).profiles;
}

/** Moves the stored profile to the fake by its host alone; the stored key stays. */
async function moveToFake(profile, fake) {
  const url = new URL(profile.baseUrl);
  url.host = new URL(fake.url).host;
  const answer = await fetch(`${await backendUrl()}/api/provider-profiles/${profile.id}`, {
    method: 'PUT',
    headers: backendAccess.headers({ 'Content-Type': 'application/json' }),
    body: JSON.stringify({ ...profile, baseUrl: url.href }),
  });
  assert.equal(answer.status, 200, await answer.clone().text());
  return url.href;
}

async function openSettings() {
  await actions.click('header button[aria-label="设置"]');
  await until(
    () => actions.findElement(`${SETTINGS}//button[normalize-space()="确认" and not(@disabled)]`),
    'the backend check to finish',
    20000,
  );
}

async function closeSettings() {
  await actions.click(`${SETTINGS}//button[@aria-label="关闭"]`);
  await until(async () => (await actions.findElement(SETTINGS)) === null, 'the settings panel to close');
}

const fieldTrigger = (label) => `${SETTINGS}//*[@data-field="${label}"]//*[@data-select-trigger]`;

/** Saves the form (its key typed with real keys) and answers the profile the backend then holds anew. */
async function saveNewProfile(apiKey) {
  const before = (await backendProfiles()).map((profile) => profile.id);
  await typeInto(`${SETTINGS}//input[@aria-label="API Key"]`, apiKey);
  await actions.click(`${SETTINGS}//button[normalize-space()="保存"]`);
  const created = await until(
    async () => (await backendProfiles()).find((profile) => !before.includes(profile.id)),
    'the saved profile',
    20000,
  );
  await until(async () => (await bodyText()).includes('配置已创建'), 'the creation toast');
  return created;
}

async function setCount(count) {
  await typeInto('[data-count-field]', '\uE010' + '\uE003'.repeat(3) + String(count));
}

async function submit(prompt) {
  // What an earlier task left in the editor goes first (Control+A, BackSpace).
  await actions.click('[data-prompt-editor]');
  input.key('ctrl+a', 'BackSpace');
  await until(
    () => app.executeScript(`return document.querySelector('[data-prompt-editor]').innerText.trim() === '';`),
    'the emptied prompt editor',
  );
  await typeInto('[data-prompt-editor]', prompt);
  await actions.click('button[data-submit]:not([disabled])');
}

/** The newest of `count` cards once its task has ended: its text and what it says of missing pictures. */
function endedCard(count) {
  return until(
    () =>
      app.executeScript(
        `
        const cards = document.querySelectorAll('[data-task-card]');
        if (cards.length !== arguments[0]) return null;
        const card = cards[0];
        const image = card.querySelector('img[data-image-id]');
        if (!image || !image.complete || image.naturalWidth === 0) return card.innerText.includes('失败') ? { text: card.innerText } : null;
        return { text: card.innerText, missing: card.querySelector('[data-missing-images]')?.textContent ?? null };`,
        [count],
      ),
    'the task to end',
    90000,
  );
}

test('a Gemini profile from the form reaches generateContent at v1beta; a partly refused job says why', async () => {
  await openSettings();
  await until(async () => (await bodyText()).includes('暂无服务商配置。'), 'the empty profile list');
  await actions.click(fieldTrigger('类型'));
  await actions.click(`//*[@role="option" and normalize-space()="gemini"]`);
  await until(
    () =>
      app
        .executeScript(
          `return document.querySelector('[data-field="服务商"] [data-select-trigger]').textContent.trim();`,
        )
        .then((text) => text === 'Gemini'),
    'the form to move to the Gemini preset',
  );
  const profile = await saveNewProfile(GEMINI_KEY);
  assert.deepEqual(
    [profile.type, profile.baseUrl, profile.model, profile.hasApiKey],
    ['gemini', 'https://generativelanguage.googleapis.com/v1beta/', 'gemini-3.1-flash-image', true],
  );
  assert.match(await moveToFake(profile, gemini), /^https:\/\/127\.0\.0\.1:\d+\/v1beta\/$/);
  await closeSettings();

  // Two pictures asked for; the provider refuses one of the two calls.
  answerInTurn(gemini, [
    null,
    {
      status: 200,
      body: {
        candidates: [
          { content: { role: 'model', parts: [] }, finishReason: 'IMAGE_SAFETY', finishMessage: REFUSAL },
        ],
      },
    },
  ]);
  await setCount(2);
  await submit('a harbour at dawn');
  await until(
    async () => {
      const text = await bodyText();
      return text.includes('Generation complete: 1 image(s)') && text.includes(REFUSAL);
    },
    'the toast naming the missing picture',
    90000,
  );
  const card = await endedCard(1);
  assert.match(
    card.missing ?? '',
    new RegExp(`请求 2 张，1 张没有生成.*IMAGE_SAFETY.*${REFUSAL.replace(/[.:]/g, '.')}`),
  );

  const requests = gemini.requests;
  assert.equal(requests.length, 2);
  for (const request of requests) {
    assert.equal(request.path, '/v1beta/models/gemini-3.1-flash-image:generateContent');
    assert.equal(request.headers['x-goog-api-key'], GEMINI_KEY);
    assert.deepEqual(request.json.generationConfig.responseModalities, ['TEXT', 'IMAGE']);
  }
});

test('an OpenAI profile from the form sends a mask painted with the mouse to the edits API as it is defined', async () => {
  await openSettings();
  await actions.click(`${SETTINGS}//button[normalize-space()="新建"]`);
  const profile = await saveNewProfile(OPENAI_KEY);
  assert.deepEqual(
    [profile.type, profile.baseUrl, profile.name],
    ['openai', 'https://api.openai.com/v1/', 'OpenAI'],
  );
  assert.match(await moveToFake(profile, openai), /^https:\/\/127\.0\.0\.1:\d+\/v1\/$/);
  await closeSettings();

  await setCount(1);
  await input.addImageFile(makeNoisyPng(320, 240, { seed: 9 }));
  await until(
    () =>
      app.executeScript(
        `const img = document.querySelector('[data-input-image-index="0"] img'); return !!img && img.complete && img.naturalWidth > 0;`,
      ),
    'the reference tile',
    60000,
  );
  await input.paintMask(0, 0.3, 0.7);
  await until(async () => (await actions.findElement('[data-mask-tile]')) !== null || null, 'the mask tile');
  await submit('paint the middle blue');
  await until(
    () =>
      app
        .executeScript(`return document.querySelectorAll('[data-task-card]').length;`)
        .then((count) => count === 2),
    'the new task',
  );
  const card = await endedCard(2);
  assert.ok(!card.text.includes('失败'), card.text);

  const [edit, ...more] = openai.requests;
  assert.equal(more.length, 0);
  assert.equal(edit.path, '/v1/images/edits');
  assert.equal(edit.headers.authorization, `Bearer ${OPENAI_KEY}`);
  assert.equal(edit.form.find((entry) => entry.name === 'prompt').text, 'paint the middle blue');
  const names = edit.form.map((entry) => entry.name);
  assert.ok(!names.includes('moderation'), names.join(','));
  const files = filesOf(edit);
  assert.deepEqual(files.map((entry) => [entry.name, bytesKind(entry.bytes)]).sort(), [
    ['image[]', 'image/png'],
    ['mask', 'image/png'],
  ]);
});
