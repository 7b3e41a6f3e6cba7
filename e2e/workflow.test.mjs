// One whole generation in the real executable, driven like a user through
// WebDriver clicks and keys: a provider profile created in the settings panel
// of the real backend service, a prompt typed and submitted, the finished
// image on the task card, and the task deleted again through its card, its
// picture and the picture's preview with it.
//
// The profile form only offers the presets (the providers' own endpoints), so
// once the form has created the profile with its key, the test points that
// profile at the fake provider on loopback through the backend's own HTTP
// interface, leaving the stored key alone: the key that reaches the provider is
// the one typed into the form.
//
// The backend runs from a private resource folder holding the built bundle
// (build/resources/backend, else backend/dist with the pinned Node), linked
// rather than referenced, so a concurrent test that swaps the build's backend
// folder for a stand-in cannot change what this test starts.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';

import { PNG_BASE64, startFakeOpenAi } from './fakeProvider.mjs';
import { startApp } from './harness.mjs';
import { backendAccess, builtBackend, place, until } from './testing.mjs';

const API_KEY = 'sk-e2e-workflow-5f0c9a1d7e2b4c83';
const PROFILE_NAME = 'E2E relay';
const PROMPT = 'a lighthouse at dusk, oil on canvas';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

let resources;
let provider;
let app;

before(async () => {
  const backend = builtBackend();
  for (const file of Object.values(backend))
    assert.ok(existsSync(file), `the built backend is missing ${file}`);
  resources = mkdtempSync(join(tmpdir(), 'vardelle-workflow-resources-'));
  mkdirSync(join(resources, 'backend'));
  place(backend.node, join(resources, 'backend', 'node'));
  place(backend.server, join(resources, 'backend', 'server.mjs'));
  provider = await startFakeOpenAi(API_KEY, { revisedPrompt: 'revised by the fake provider' });
  app = await startApp({ resourceDir: resources, env: backendAccess.env });
});

after(async () => {
  await app?.close();
  await provider?.close();
  if (resources) rmSync(resources, { recursive: true, force: true });
});

const command = (cmd, args) => app.command(cmd, args);

/** The preview files of one image in the cache folder, which names them after a hash of its id. */
function previewsOf(imageId) {
  const key = createHash('sha256').update(imageId).digest('hex').slice(0, 32);
  const folder = join(app.tmpHome, 'cache', 'com.quillory.vardelle', 'previews');
  if (!existsSync(folder)) return [];
  return readdirSync(folder, { recursive: true }).filter((name) =>
    name.split('/').pop().startsWith(`${key}-`),
  );
}

// Element lookup by CSS selector or XPath; null while nothing matches.
async function findElement(locator) {
  const using = locator.startsWith('/') || locator.startsWith('(') ? 'xpath' : 'css selector';
  try {
    const found = await app.request('POST', '/element', { using, value: locator });
    return found[ELEMENT];
  } catch (error) {
    if (/no such element/.test(String(error))) return null;
    throw error;
  }
}

const waitForElement = (locator, what, timeoutMs) =>
  until(() => findElement(locator), what ?? locator, timeoutMs);

async function click(locator, what) {
  const element = await waitForElement(locator, what);
  await app.request('POST', `/element/${element}/click`, {});
}

async function typeInto(locator, text, what) {
  const element = await waitForElement(locator, what);
  await app.request('POST', `/element/${element}/click`, {});
  await app.request('POST', `/element/${element}/value`, { text });
}

const visibleText = () => app.executeScript('return document.body.innerText;');
const waitForText = (text, timeoutMs) =>
  until(async () => (await visibleText()).includes(text), `the text "${text}"`, timeoutMs);

// Within the open settings dialog.
const SETTINGS = '//div[@role="dialog" and @aria-labelledby="settings-panel-title"]';

test('a prompt becomes a finished image through the real backend, and deleting the task removes its image', async () => {
  // Settings: the API tab, once the backend has answered with its (empty) profile list; until then
  // the check button stays disabled, and the list's arrival resets the form.
  await click('header button[aria-label="设置"]', 'the settings button');
  await waitForElement(SETTINGS, 'the settings panel');
  await waitForElement(
    `${SETTINGS}//button[normalize-space()="确认" and not(@disabled)]`,
    'the backend check to finish',
    20000,
  );
  await waitForText('暂无服务商配置。');
  assert.equal(
    await app.executeScript(
      `return document.querySelector('[role="tab"][aria-selected="true"]').textContent;`,
    ),
    'API',
  );

  // The empty form: the preset's name erased and another typed, type openai, the key typed in.
  const presetName = await app.executeScript(
    `return document.querySelector('input[aria-label="名称"]').value;`,
  );
  assert.equal(presetName, 'OpenAI');
  const erase = '\uE010' + '\uE003'.repeat(presetName.length); // End, then Backspace over the name
  await typeInto(`${SETTINGS}//input[@aria-label="名称"]`, erase + PROFILE_NAME, 'the name field');
  await typeInto(`${SETTINGS}//input[@aria-label="API Key"]`, API_KEY, 'the key field');
  const form = await app.executeScript(`
    const field = (label) => document.querySelector('[data-field="' + label + '"]');
    return {
      name: field('名称').querySelector('input').value,
      type: field('类型').querySelector('[data-select-trigger]').textContent.trim(),
      key: field('API Key').querySelector('input').value,
    };`);
  assert.deepEqual(form, { name: PROFILE_NAME, type: 'openai', key: API_KEY });
  await click(`${SETTINGS}//button[normalize-space()="保存"]`, 'the save button');
  await waitForText('配置已创建');
  await waitForElement(`${SETTINGS}//h3[normalize-space()="编辑配置"]`, 'the form of the created profile');

  // The backend holds the profile with its key; point it at the fake provider.
  const { baseUrl: backendUrl } = await command('ensure_backend_service');
  const { profiles } = await (
    await fetch(`${backendUrl}/api/provider-profiles`, { headers: backendAccess.headers() })
  ).json();
  assert.equal(profiles.length, 1, JSON.stringify(profiles));
  const [profile] = profiles;
  assert.deepEqual([profile.name, profile.type, profile.hasApiKey], [PROFILE_NAME, 'openai', true]);
  assert.match(profile.baseUrl, /^https:\/\/api\.openai\.com\/v1\/?$/, 'saved with the default preset');
  const repointed = await fetch(`${backendUrl}/api/provider-profiles/${profile.id}`, {
    method: 'PUT',
    headers: backendAccess.headers({ 'Content-Type': 'application/json' }),
    body: JSON.stringify({
      name: profile.name,
      type: profile.type,
      baseUrl: `${provider.url}/v1`,
      model: profile.model,
      mode: profile.mode,
    }),
  });
  assert.equal(repointed.status, 200, await repointed.clone().text());
  assert.equal((await repointed.json()).profile.hasApiKey, true, 'the stored key stays');

  await click(`${SETTINGS}//button[@aria-label="关闭"]`, 'the close button');
  await until(async () => (await findElement(SETTINGS)) === null, 'the settings panel to close');

  // Compose and submit.
  await typeInto('[data-prompt-editor]', PROMPT, 'the prompt editor');
  await until(
    () =>
      app
        .executeScript(`return document.querySelector('[data-prompt-editor]').innerText.trim();`)
        .then((t) => t === PROMPT),
    'the typed prompt',
  );
  await click('button[data-submit]:not([disabled])', 'the enabled submit button');

  // The card shows the finished image, decoded.
  const card = await until(
    () =>
      app.executeScript(`
        const cards = [...document.querySelectorAll('[data-task-card]')];
        if (cards.length !== 1) return null;
        if (cards[0].innerText.includes('失败')) return { failed: true };
        const image = cards[0].querySelector('img[data-image-id]');
        if (!image || !image.complete || image.naturalWidth === 0) return null;
        return {
          id: cards[0].getAttribute('data-task-card'),
          imageId: image.getAttribute('data-image-id'),
          size: [image.naturalWidth, image.naturalHeight],
          prompt: cards[0].querySelector('[data-task-prompt]').textContent,
        };`),
    'the finished image on the task card',
    30000,
  );
  if (card.failed) assert.fail(`the task failed: ${(await command('get_all_tasks', {}))[0]?.error}`);
  assert.deepEqual(card.size, [4, 4]);
  assert.equal(card.prompt, PROMPT);

  // The stored task, its image record and file.
  const tasks = await command('get_all_tasks', {});
  assert.equal(tasks.length, 1);
  const [task] = tasks;
  assert.equal(task.id, card.id);
  assert.equal(task.status, 'done', task.error);
  assert.equal(task.prompt, PROMPT);
  assert.equal(task.apiProfileId, profile.id);
  assert.equal(task.apiProfileName, PROFILE_NAME);
  assert.equal(task.outputImages.length, 1);
  const [imageId] = task.outputImages;
  assert.equal(imageId, card.imageId);
  assert.equal(task.revisedPromptByImage?.[imageId], 'revised by the fake provider');

  const image = await command('get_image', { id: imageId });
  assert.ok(image, 'the output image has a record');
  assert.equal(image.id, imageId);
  assert.equal(image.source, 'generated');
  assert.equal(image.mimeType, 'image/png');
  const folder = await command('get_default_image_directory', {});
  assert.equal(dirname(image.filePath), folder);
  assert.ok(existsSync(image.filePath), `the image file ${image.filePath} exists`);
  assert.equal(
    await command('read_image_data_url', { filePath: image.filePath }),
    `data:image/png;base64,${PNG_BASE64}`,
  );
  // The host read the image from its backend itself: the page polled the job and never fetched the bytes.
  const pageReads = await app.executeScript(
    `return performance.getEntriesByType('resource').map((entry) => entry.name).filter((name) => name.includes('/api/images/jobs/'));`,
  );
  assert.ok(pageReads.length > 0, 'the page polled the job');
  assert.deepEqual(
    pageReads.filter((name) => /\/images\/\d+$/.test(name)),
    [],
    'the page fetched no image bytes',
  );

  // What the provider received: one generation with the typed prompt and key.
  assert.equal(provider.requests.length, 1);
  const [request] = provider.requests;
  assert.equal(request.path, '/v1/images/generations');
  assert.equal(request.headers.authorization, `Bearer ${API_KEY}`);
  assert.equal(request.json.prompt, PROMPT);
  assert.equal(request.json.model, profile.model);

  // The picture's preview, as the cards load it, is kept in the cache.
  const previewStatus = await app.executeAsync(
    'const [id, done] = arguments; fetch(`/__preview/${id}`).then((r) => done(r.status), () => done(0));',
    [imageId],
  );
  assert.equal(previewStatus, 200);
  assert.equal(previewsOf(imageId).length, 1, 'the preview on disk');

  // Delete through the card and confirm.
  await click(`[data-task-card="${task.id}"] button[aria-label="删除记录"]`, "the card's delete button");
  const dialog = '//div[@role="alertdialog"]';
  await waitForElement(dialog, 'the confirmation');
  await click(`${dialog}//button[normalize-space()="确认删除"]`, 'the confirm button');
  await waitForText('记录已删除');
  await until(async () => (await findElement('[data-task-card]')) === null, 'the card to go');
  assert.deepEqual(await command('get_all_tasks', {}), []);
  assert.equal(await command('get_image', { id: imageId }), null);
  assert.equal(existsSync(image.filePath), false, 'the image file is removed');
  assert.deepEqual(previewsOf(imageId), [], 'its preview is removed');
});
