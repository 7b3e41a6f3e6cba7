// The image worker as the production build makes it, in the real window: a
// picked reference picture is read and scaled by the worker, which the page
// starts from the bundle, and the worker itself answers each job; nothing
// falls back to the page thread. Any helper the bundler put into the worker's
// program that the worker does not have would stop it here.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { generationAppForFile } from './generationApp.mjs';
import { makeNoisyPng } from './png.mjs';
import { until } from './testing.mjs';

const PICTURE = makeNoisyPng(640, 480, { seed: 31 });

let run;
generationAppForFile((started) => (run = started));

// Follows every worker the page starts from now on (the image worker starts at its first job) and every
// warning the page writes on the console.
const FOLLOW_WORKERS = `
  const seen = (window.__workerSeen = { created: 0, jobs: [], values: 0, errors: [], failures: 0, warnings: [] });
  const Real = window.Worker;
  window.Worker = class extends Real {
    constructor(...args) {
      super(...args);
      seen.created++;
      this.addEventListener('message', (event) => {
        if (event.data && event.data.error !== undefined) seen.errors.push(String(event.data.error));
        else seen.values++;
      });
      this.addEventListener('error', () => seen.failures++);
    }
    postMessage(message, transfer) {
      seen.jobs.push(message && message.job ? message.job.kind : '?');
      return super.postMessage(message, transfer);
    }
  };
  const warn = console.warn.bind(console);
  console.warn = (...args) => {
    seen.warnings.push(args.map(String).join(' '));
    warn(...args);
  };
  return true;`;

test('a picked picture is read and scaled by the built image worker, not on the page thread', async () => {
  assert.equal(await run.app.executeScript(FOLLOW_WORKERS), true);
  await run.addImageFile(PICTURE);
  await until(
    () =>
      run.app.executeScript(
        `const img = document.querySelector('[data-input-image-index="0"] img');
         return !!img && img.complete && img.naturalWidth > 0;`,
      ),
    'the tile picture',
    60000,
  );
  const [stored] = await run.command('get_all_images', {});
  assert.equal(stored.id, createHash('sha256').update(PICTURE).digest('hex'));
  assert.ok(readFileSync(stored.filePath).equals(PICTURE), 'the stored file is the picked file');

  const seen = await run.app.executeScript('return window.__workerSeen;');
  assert.equal(seen.created, 1, 'one image worker started');
  assert.equal(seen.failures, 0, 'the worker ran its program');
  assert.deepEqual(seen.errors, [], 'the worker did every job');
  assert.ok(seen.jobs.includes('dataUrl'), `the picture read as a data URL in the worker: ${seen.jobs}`);
  assert.ok(seen.jobs.includes('preview'), `the tile's copy scaled in the worker: ${seen.jobs}`);
  assert.equal(seen.values, seen.jobs.length, 'the worker answered each job with its value');
  assert.deepEqual(
    seen.warnings.filter((line) => line.includes('image worker')),
    [],
    'no fallback to the page thread',
  );
});
