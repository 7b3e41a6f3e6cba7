// A history written straight into a home's data.sqlite and image folder, for
// the tests and the benchmark that need many tasks: PNG pictures (png.mjs),
// image rows and finished task rows that name them. The database must exist
// (the app creates it with its schema on its first start); rows go in through
// the sqlite3 command-line program in one transaction.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { encodePng } from './png.mjs';
import { until } from './testing.mjs';
import { clickElement } from './xinput.mjs';

// The colour of the n-th seeded picture: distinct for the first thousands.
export function seedColour(n) {
  return [(n * 37) % 256, (n * 91 + 64) % 256, Math.floor(n / 7) % 256];
}

// A 1024 x 1024 photo-like PNG of about 2 MB, unique to n: smooth colour with
// noise in two of every three rows, which deflate cannot shrink.
export function largePicture(n) {
  const width = 1024;
  let state = (n + 1) * 2654435761;
  const random = () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return state & 0xff;
  };
  const [r0, g0, b0] = seedColour(n);
  const row = Buffer.alloc(1 + width * 3);
  return encodePng(width, width, {
    rows: (y) => {
      row[0] = 0;
      const noisy = y % 3 !== 0;
      for (let x = 0; x < width; x++) {
        const o = 1 + x * 3;
        const n1 = noisy ? random() >> 1 : 0;
        row[o] = (r0 + (x >> 3) + n1) & 0xff;
        row[o + 1] = (g0 + (y >> 3) + n1) & 0xff;
        row[o + 2] = (b0 + n1) & 0xff;
      }
      return row;
    },
  });
}

export function taskRecord(n, imageId, createdAt) {
  return {
    id: `task-${String(n).padStart(6, '0')}`,
    prompt: `seeded task ${n}`,
    params: {
      size: 'auto',
      quality: 'auto',
      output_format: 'png',
      output_compression: null,
      moderation: 'auto',
      n: 1,
      geminiVariant: 'flash',
      geminiAspectRatio: '1:1',
      geminiResolution: '2k',
    },
    apiProvider: 'backend',
    apiProviderType: 'openai',
    apiProfileId: 'seeded',
    apiProfileName: 'seeded',
    apiModel: 'gpt-image-2',
    inputImageIds: [],
    maskTargetImageId: null,
    maskImageId: null,
    outputImages: [imageId],
    status: 'done',
    error: null,
    createdAt,
    finishedAt: createdAt + 1000,
    elapsed: 1000,
  };
}

const quote = (text) => `'${String(text).replaceAll("'", "''")}'`;

// Writes `count` tasks, task n (0 the newest) showing the picture at
// files[n] (a path) with the prompt promptOf(n) (by default "seeded task n");
// answers the task ids, newest first.
export function seedTasks(home, files, { now = Date.now(), promptOf } = {}) {
  const database = join(home, 'data', 'com.quillory.vardelle', 'data.sqlite');
  const lines = ['BEGIN;'];
  const ids = [];
  files.forEach((file, n) => {
    const imageId = `seeded-image-${String(n).padStart(6, '0')}`;
    const createdAt = now - n * 1000;
    const task = taskRecord(n, imageId, createdAt);
    if (promptOf) task.prompt = promptOf(n);
    ids.push(task.id);
    lines.push(
      `INSERT INTO images (id, file_path, source, width, height, mime_type, created_at) VALUES (${quote(imageId)}, ${quote(file)}, 'generated', NULL, NULL, 'image/png', ${createdAt});`,
      `INSERT INTO tasks (id, task_json, created_at, finished_at, status) VALUES (${quote(task.id)}, ${quote(JSON.stringify(task))}, ${createdAt}, ${createdAt + 1000}, 'done');`,
    );
  });
  lines.push('COMMIT;');
  const script = join(home, 'seed.sql');
  writeFileSync(script, lines.join('\n'));
  execFileSync('sqlite3', ['-cmd', '.timeout 20000', database, `.read ${script}`]);
  return ids;
}

export function writePictures(folder, pictures) {
  mkdirSync(folder, { recursive: true });
  return pictures.map((bytes, n) => {
    const file = join(folder, `seeded-${String(n).padStart(6, '0')}.png`);
    writeFileSync(file, bytes);
    return file;
  });
}

// Writes `count` tasks into the home that all show one small picture of one
// colour ([r, g, b]): a long history whose pictures cost nothing to decode.
export function seedOneColourTasks(home, count, colour, options) {
  const [picture] = writePictures(join(home, 'seeded'), [encodePng(8, 8, { pixel: () => colour })]);
  return seedTasks(
    home,
    Array.from({ length: count }, () => picture),
    options,
  );
}

const SEARCH = 'input[placeholder="搜索提示词、参数..."]';

/** Types into the search box as the page's own input does. */
export async function setSearch(app, text) {
  await app.executeScript(
    `const field = document.querySelector('${SEARCH}');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, arguments[0]);
     field.dispatchEvent(new Event('input', { bubbles: true }));`,
    [text],
  );
}

/**
 * Shows every date and waits until the whole history is listed: a search that matches nothing says so only
 * once the last page of tasks is in (before, the grid says it is loading). The search is then cleared.
 */
export async function showWholeHistory(app) {
  await clickElement(app, 'button[title="显示全部日期"]');
  await setSearch(app, 'no such prompt anywhere');
  await until(
    () =>
      app.executeScript(
        `return document.querySelector('[data-task-grid]')?.textContent.includes('没有找到匹配的记录');`,
      ),
    'the whole history',
    300000,
  );
  await setSearch(app, '');
  await until(
    () => app.executeScript('return document.querySelectorAll(".task-card-wrapper").length > 0;'),
    'the cards again',
  );
}
