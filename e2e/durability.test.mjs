// A finished generation is kept whole, through a restart, even when the
// provider's text holds a lone surrogate (a cut emoji, as a truncating relay
// sends it): the page writes it as "\ud83d", the host reads it as U+FFFD, the
// task is done in data.sqlite with its picture, and the next start's sweep of
// unused pictures leaves that picture alone.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { PNG_BASE64 } from './fakeProvider.mjs';
import { startGenerationApp } from './generationApp.mjs';
import { startApp } from './harness.mjs';
import { until } from './testing.mjs';

const PROMPT = 'a fox in the snow';
const home = mkdtempSync(join(tmpdir(), 'vardelle-durability-'));
const database = join(home, 'data', 'com.quillory.vardelle', 'data.sqlite');
let run;
let restarted;

after(async () => {
  await restarted?.close();
  await run?.close();
  rmSync(home, { recursive: true, force: true });
});

function rows(sql) {
  const out = execFileSync('sqlite3', ['-json', '-cmd', '.timeout 20000', database, sql], {
    encoding: 'utf8',
  });
  return out.trim() === '' ? [] : JSON.parse(out);
}

const command = (app, cmd, args) => app.command(cmd, args);

test('a result whose revised prompt ends in half an emoji is stored done and survives a restart', async () => {
  run = await startGenerationApp({ home, provider: { revisedPrompt: 'a fox \ud83d' } });
  const editor = await until(() => run.findElement('[data-prompt-editor]'), 'the prompt editor');
  await run.app.request('POST', `/element/${editor}/click`, {});
  await run.app.request('POST', `/element/${editor}/value`, { text: PROMPT });
  await run.click('button[data-submit]:not([disabled])');
  await until(() => run.provider.requests.length === 1, 'the request at the provider', 60000);

  // The page calls it done; then so must data.sqlite, with the picture.
  await until(
    () =>
      run.app.executeScript('return document.body.innerText.includes("Generation complete: 1 image(s)");'),
    'the completion toast',
    60000,
  );
  const stored = await until(
    () => {
      const [row] = rows('SELECT status, task_json FROM tasks');
      return row?.status === 'done' ? row : null;
    },
    'the task stored as done',
    20000,
  ).catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify(rows('SELECT status, task_json FROM tasks'))}`);
  });
  const task = JSON.parse(stored.task_json);
  assert.equal(task.outputImages.length, 1);
  const [imageId] = task.outputImages;
  assert.equal(task.revisedPromptByImage[imageId], 'a fox \ufffd');
  const [image] = rows(`SELECT file_path FROM images WHERE id = '${imageId}'`);
  assert.ok(image && existsSync(image.file_path), 'the picture has its row and file');
  assert.equal(
    await command(run.app, 'read_image_data_url', { filePath: image.file_path }),
    `data:image/png;base64,${PNG_BASE64}`,
  );

  // A picture nothing uses, stored before the restart: the sweep takes it, which shows when it has run.
  const unused = await command(run.app, 'store_image_from_data_url', {
    request: {
      dataUrl: `data:image/png;base64,${Buffer.from('used by nothing').toString('base64')}`,
      source: 'upload',
    },
  });
  await run.close();
  run = undefined;

  restarted = await startApp({ home });
  await until(
    async () => (await command(restarted, 'get_image', { id: unused.id })) === null,
    'the sweep of unused pictures',
    60000,
  );
  const [after] = rows('SELECT status, task_json FROM tasks');
  assert.equal(after.status, 'done');
  assert.deepEqual(JSON.parse(after.task_json).outputImages, [imageId]);
  assert.ok(await command(restarted, 'get_image', { id: imageId }), 'the picture keeps its row');
  assert.ok(existsSync(image.file_path), 'the picture keeps its file');
  const card = await until(
    () =>
      restarted.executeScript(`
        const card = document.querySelector('[data-task-card]');
        const picture = card?.querySelector('img[data-image-id]');
        return picture ? { failed: card.innerText.includes('失败'), id: picture.getAttribute('data-image-id') } : null;`),
    'the card with its picture after the restart',
    30000,
  );
  assert.deepEqual(card, { failed: false, id: imageId });
});
