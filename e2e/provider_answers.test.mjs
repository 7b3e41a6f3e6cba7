// Provider answers that must not count as a finished generation, through the
// real window, the real backend service and fake providers on loopback: each
// task ends "error" with a text that says what happened, shown in the task's
// detail view and on its card as a failure, and nothing is stored for it. A
// masked edit under a Gemini profile is refused before the provider is called.
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { startFakeGemini } from './fakeProvider.mjs';
import { API_KEY, startGenerationApp } from './generationApp.mjs';
import { makeNoisyPng } from './png.mjs';
import { backendAccess, until } from './testing.mjs';

const PROMPT = 'a lighthouse at dusk';
const TEXT_BYTES = Buffer.from('not a picture: the relay wrote text here');
const DETAIL = '[data-testid="task-detail"]';

let run;
let gemini;
before(async () => {
  [run, gemini] = await Promise.all([startGenerationApp(), startFakeGemini(API_KEY)]);
});
after(async () => {
  await run?.close();
  await gemini?.close();
});

/** One call of the backend's HTTP interface, the only place these tests speak to it directly. */
async function backendJson(method, path, body) {
  const response = await fetch(`${run.backendUrl}${path}`, {
    method,
    headers: backendAccess.headers({ 'Content-Type': 'application/json' }),
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${method} ${path} answered ${response.status}: ${text}`);
  return JSON.parse(text);
}

const pageText = (selector) =>
  run.app.executeScript(`return document.querySelector(arguments[0])?.innerText ?? null;`, [selector]);

/** The picture files in the image folder. */
async function imageFiles() {
  const folder = await run.command('get_default_image_directory', {});
  return existsSync(folder) ? readdirSync(folder).sort() : [];
}

/** Closes the task detail view when one is open (a failed task opens it). */
async function closeDetail() {
  if ((await run.findElement(DETAIL)) === null) return;
  run.key('Escape');
  await until(async () => (await run.findElement(DETAIL)) === null, 'the detail view to close');
}

/** Submits the composer as it stands and answers the task once it has ended. */
async function submitAndWait() {
  await closeDetail();
  const before = new Set((await run.command('get_all_tasks', {})).map((task) => task.id));
  const typed = await run.app.executeScript(
    `return document.querySelector('[data-prompt-editor]').innerText.trim();`,
  );
  if (typed !== PROMPT) {
    const editor = await until(() => run.findElement('[data-prompt-editor]'), 'the prompt editor');
    await run.app.request('POST', `/element/${editor}/click`, {});
    await run.app.request('POST', `/element/${editor}/value`, { text: PROMPT });
  }
  await run.click('button[data-submit]:not([disabled])', 20000);
  try {
    return await until(
      async () => {
        const task = (await run.command('get_all_tasks', {})).find((candidate) => !before.has(candidate.id));
        return task && task.status !== 'running' ? task : null;
      },
      'the task to end',
      60000,
    );
  } catch (error) {
    throw new Error(`${error.message}; the page reads: ${await pageText('body')}`, { cause: error });
  }
}

/** Asserts the task failed with the text, shown in its detail view and as a failure on its card; closes the view. */
async function assertFailedWith(task, expected) {
  assert.equal(task.status, 'error', `the task ended ${task.status}: ${task.error}`);
  assert.match(task.error, expected);
  assert.doesNotMatch(
    task.error,
    /aborted|undefined|Unexpected|position \d/i,
    'a raw parser or transport text',
  );
  assert.deepEqual(task.outputImages ?? [], []);
  const shown = await until(
    async () => {
      const text = await pageText(DETAIL);
      return text?.includes(task.error) ? text : null;
    },
    `the error text in the detail view: ${task.error}`,
    20000,
  );
  assert.ok(shown);
  await closeDetail();
  const card = await pageText(`[data-task-card="${task.id}"]`);
  assert.match(card ?? '', /失败/, 'the card shows the failure');
}

const CUT_BODY = JSON.stringify({
  created: 1,
  data: [{ b64_json: Buffer.alloc(4000, 9).toString('base64') }],
});
const asJson = (body) => ({ status: 200, body, headers: { 'content-type': 'application/json' } });

describe('an OpenAI-style provider', () => {
  const cases = [
    {
      label: 'text bytes as b64_json',
      answer: () => ({ body: { created: 1, data: [{ b64_json: TEXT_BYTES.toString('base64') }] } }),
      expected:
        /^服务商返回的图片数据无法使用：不是 PNG、JPEG、WebP 或 GIF 图片，内容是文本：“not a picture: the relay wrote text here”。$/,
    },
    {
      label: 'an empty 200',
      answer: () => asJson(''),
      expected: /^服务商返回了空的应答（HTTP 200，没有内容）/,
    },
    {
      label: 'a cut-off JSON body',
      answer: () => asJson(CUT_BODY.slice(0, 74)),
      expected: /^服务商的应答不完整：JSON 在第 74 个字符处中断/,
    },
    {
      label: 'the connection lost while the body arrives',
      answer: () => ({ ...asJson(CUT_BODY), cutAfter: 2000 }),
      expected: /^接收服务商的应答时连接断开，应答没有收完整/,
    },
    {
      label: "a relay's error object with status 200",
      answer: () => ({
        status: 200,
        body: { error: { message: '当前令牌额度已用尽，请联系管理员', type: 'insufficient_quota' } },
      }),
      expected: /^服务商请求失败（HTTP 200）：当前令牌额度已用尽，请联系管理员$/,
    },
  ];
  for (const { label, answer, expected } of cases) {
    test(`${label}: the task ends in error with its text and nothing is stored`, async () => {
      const filesBefore = await imageFiles();
      run.provider.setAnswer(answer);
      const calls = run.provider.requests.length;
      const task = await submitAndWait();
      run.provider.setAnswer(undefined);
      assert.equal(run.provider.requests.length, calls + 1, 'one provider call, not repeated');
      await assertFailedWith(task, expected);
      const generated = (await run.command('get_all_images', {})).filter(
        (image) => image.source === 'generated',
      );
      assert.deepEqual(generated, [], 'no output image record');
      assert.deepEqual(await imageFiles(), filesBefore, 'no file in the image folder');
    });
  }
});

describe('a Gemini profile', () => {
  before(async () => {
    // The page's profile turns into a Gemini profile at the fake Gemini service; the settings
    // panel picks up the change when it opens, as it does for the user.
    const { profile } = run;
    await closeDetail();
    await backendJson('PUT', `/api/provider-profiles/${encodeURIComponent(profile.id)}`, {
      name: profile.name,
      type: 'gemini',
      baseUrl: gemini.url,
      model: 'gemini-3.1-flash-image',
      mode: 'normal',
    });
    const settings = '//div[@role="dialog" and @aria-labelledby="settings-panel-title"]';
    await run.click('header button[aria-label="设置"]');
    await until(
      () => run.findElement(`${settings}//h3[normalize-space()="编辑配置"]`),
      'the profile in the settings panel',
      20000,
    );
    await run.click(`${settings}//button[@aria-label="关闭"]`);
    await until(async () => (await run.findElement(settings)) === null, 'the settings panel to close');
    await until(
      async () => (await run.app.executeScript(`return document.body.innerText;`)).includes('分辨率'),
      'the Gemini controls',
    );
  });

  test('an empty 200: the task ends in error with its text', async () => {
    gemini.setAnswer(() => asJson(''));
    const task = await submitAndWait();
    gemini.setAnswer(undefined);
    assert.equal(gemini.requests.length, 1);
    await assertFailedWith(task, /^服务商返回了空的应答（HTTP 200，没有内容）/);
  });

  test('a masked edit is refused before the provider is called', async () => {
    const calls = gemini.requests.length;
    await closeDetail();
    await run.addImageFile(makeNoisyPng(640, 480, { seed: 5 }));
    await until(
      () =>
        run.app.executeScript(
          `const img = document.querySelector('[data-input-image-index="0"] img'); return !!img && img.complete && img.naturalWidth > 0;`,
        ),
      'the reference tile',
      60000,
    );
    await run.paintMask(0, 0.3, 0.7);
    await until(async () => (await run.findElement('[data-mask-tile]')) !== null || null, 'the mask tile');

    const task = await submitAndWait();
    assert.ok(task.maskImageId, 'the task is a masked edit');
    await assertFailedWith(
      task,
      /^Gemini 服务商不支持遮罩编辑。请清除遮罩后在提示词中描述要修改的区域，或改用 OpenAI 类型的服务商配置。$/,
    );
    assert.equal(gemini.requests.length, calls, 'the provider was not called');
  });
});
