// The native command table through the real bridge: names outside the table,
// the argument rejections, and tasks and settings kept in data.sqlite under
// the temporary home.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { appForFile } from './testing.mjs';

let app;
appForFile((started) => (app = started));

// Calls the bridge with arguments made in the page by the given expression.
function invokeWith(cmd, argsExpression) {
  return app.executeAsync(
    `const done = arguments[0];
     const args = (${argsExpression});
     window.__VARDELLE__.invoke(${JSON.stringify(cmd)}, args).then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (err) => done({ ok: false, err: typeof err === 'string' ? err : 'not a string: ' + String(err) }));`,
  );
}

// The reply as the page's own JSON text, so member order is the page's view.
function replyText(cmd, args) {
  return app.executeAsync(
    `const [cmd, args, done] = arguments;
     window.__VARDELLE__.invoke(cmd, args).then((v) => done(JSON.stringify(v)), (e) => done('rejected: ' + e));`,
    [cmd, args],
  );
}

const rejected = (err) => ({ ok: false, err });
const answered = (value) => ({ ok: true, value });

describe('command names', () => {
  test('a name that differs by case, a blank or a letter is not found', async () => {
    for (const name of [
      'Put_task',
      'PUT_TASK',
      'put_task ',
      ' get_all_tasks',
      'put_tas',
      'get_default_image_directoryx',
      'store_image_from_data_URL',
    ]) {
      assert.deepEqual(
        await app.invoke(name, { task: { id: 'never' } }),
        rejected(`Command ${name} not found`),
      );
    }
    assert.deepEqual(await app.invoke('get_all_tasks', {}), answered([]), 'nothing ran');
  });
});

describe('argument rejections', () => {
  test('missing keys, wrong types and bytes payloads', async () => {
    const cases = [
      [
        'put_settings',
        { value: 1 },
        'invalid args `key` for command `put_settings`: command put_settings missing required key key',
      ],
      [
        'put_settings',
        { key: 'settings' },
        'invalid args `value` for command `put_settings`: command put_settings missing required key value',
      ],
      [
        'delete_task',
        { id: 5 },
        'invalid args `id` for command `delete_task`: invalid type: integer `5`, expected a string',
      ],
      [
        'get_settings',
        { key: ['settings'] },
        'invalid args `key` for command `get_settings`: invalid type: sequence, expected a string',
      ],
      [
        'store_image_from_data_url',
        { request: 'x' },
        'invalid args `request` for command `store_image_from_data_url`: invalid type: string "x", expected struct StoreImageRequest',
      ],
      [
        'put_image_from_data_url',
        { request: { source: 'upload' } },
        'invalid args `request` for command `put_image_from_data_url`: missing field `dataUrl`',
      ],
    ];
    for (const [cmd, args, err] of cases) assert.deepEqual(await app.invoke(cmd, args), rejected(err), cmd);

    assert.deepEqual(
      await invokeWith('put_task', 'new TextEncoder().encode(\'{"task":{"id":"t"}}\').buffer'),
      rejected(
        'invalid args `task` for command `put_task`: command put_task expected a value for key task but the IPC call used a bytes payload',
      ),
    );
    assert.deepEqual(
      await invokeWith('get_all_tasks', 'new Uint8Array([1, 2, 3]).buffer'),
      answered([]),
      'a command without arguments never reads the payload',
    );
  });
});

describe('tasks and settings', () => {
  test('put_task and get_all_tasks keep the whole task, members in key order, newest first', async () => {
    const tasks = [
      { id: 'one', createdAt: 1, status: 'done', prompt: 'a "quoted" 中文 prompt\n' },
      {
        id: 'three',
        createdAt: 3,
        status: 'running',
        params: { size: '1024x1024', quality: 'high', n: 1.5 },
      },
      { id: 'two', createdAt: 2, finishedAt: 5, images: [{ z: 1, y: null }] },
    ];
    for (const task of tasks) {
      assert.deepEqual(await app.invoke('put_task', { app: 'ignored', task }), answered(null));
    }
    const all = await app.invoke('get_all_tasks', { anything: true });
    assert.equal(all.ok, true);
    assert.deepEqual(
      all.value.map((t) => t.id),
      ['three', 'two', 'one'],
    );
    assert.deepEqual(all.value, [tasks[1], tasks[2], tasks[0]]);
    assert.match(
      await replyText('get_all_tasks', {}),
      /^\[\{"createdAt":3,"id":"three","params":\{"n":1.5,"quality":"high","size":"1024x1024"\},"status":"running"\},/,
    );

    assert.deepEqual(
      await app.invoke('put_task', { task: { id: 5 } }),
      rejected('path unavailable: task.id missing'),
    );
    assert.deepEqual(await app.invoke('delete_task', { id: 'two' }), answered(null));
    assert.deepEqual(
      (await app.invoke('get_all_tasks')).value.map((t) => t.id),
      ['three', 'one'],
    );
    assert.deepEqual(await app.invoke('clear_tasks'), answered(null));
    assert.deepEqual(await app.invoke('get_all_tasks'), answered([]));

    assert.ok(existsSync(join(app.tmpHome, 'data', 'com.quillory.vardelle', 'data.sqlite')));
  });

  test('get_tasks answers the stored records of the ids asked, in their order, each once', async () => {
    const tasks = [
      { id: 'by-id a', createdAt: 1, prompt: 'a "quoted" \\ 中文 🎨 prompt\n' },
      { id: 'by-id b', createdAt: 2, params: { n: 1.5, quality: 'high' } },
      { id: 'by-id c', createdAt: 3, status: 'done' },
    ];
    for (const task of tasks) assert.deepEqual(await app.invoke('put_task', { task }), answered(null));
    assert.deepEqual(
      await app.invoke('get_tasks', { ids: ['by-id c', 'by-id none', 'by-id a', 'by-id c'] }),
      answered({ tasks: [tasks[2], tasks[0]] }),
    );
    const ids = Array.from({ length: 499 }, (_, i) => `by-id missing ${i}`);
    assert.deepEqual(
      await app.invoke('get_tasks', { ids: [...ids, 'by-id b'] }),
      answered({ tasks: [tasks[1]] }),
    );

    const refusal = 'invalid args `ids` for command `get_tasks`: ';
    for (const [args, reason] of [
      [{}, 'command get_tasks missing required key ids'],
      [{ ids: 'by-id a' }, 'invalid type: string "by-id a", expected a sequence of task ids'],
      [{ ids: [] }, 'invalid length 0, expected 1 to 500 task ids'],
      [{ ids: [...ids, 'by-id a', 'by-id b'] }, 'invalid length 501, expected 1 to 500 task ids'],
      [{ ids: ['by-id a', 7] }, 'invalid type: integer `7`, expected a string'],
    ]) {
      assert.deepEqual(await app.invoke('get_tasks', args), rejected(refusal + reason), JSON.stringify(args));
    }
    for (const task of tasks)
      assert.deepEqual(await app.invoke('delete_task', { id: task.id }), answered(null));
  });

  // The page itself saves "settings" and "appState" as it runs, so the probe uses a key of its own.
  test('settings values come back as stored; null is a value too', async () => {
    assert.deepEqual(await app.invoke('get_settings', { key: 'e2e-probe' }), answered(null));
    const value = { b: [1, { d: true, c: 'x' }], a: 'é' };
    assert.deepEqual(await app.invoke('put_settings', { key: 'e2e-probe', value }), answered(null));
    const stored = await app.invoke('get_settings', { key: 'e2e-probe' });
    assert.deepEqual(stored, answered(value));
    assert.equal(
      await replyText('get_settings', { key: 'e2e-probe' }),
      '{"a":"é","b":[1,{"c":"x","d":true}]}',
    );
    assert.deepEqual(await app.invoke('put_settings', { key: 'e2e-probe', value: null }), answered(null));
    assert.deepEqual(await app.invoke('get_settings', { key: 'e2e-probe' }), answered(null));
    assert.deepEqual(await app.invoke('clear_settings'), answered(null));
  });
});
