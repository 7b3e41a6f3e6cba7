// The bridge client's part splitting and ordering, with the script run as the host installs it, in a
// context of its own whose fetch records each request and answers when the test says so.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const script = readFileSync(new URL('./bridge.js', import.meta.url), 'utf8');
const partSize = 1 << 20;
const decoder = new TextDecoder();

/** A page with the bridge installed; `requests` lists each POST, answered by `answer(i, ...)`. */
function page() {
  const requests = [];
  const fetch = (url, init) =>
    new Promise((resolve) => {
      const headers = { ...init.headers };
      requests.push({ url, headers, body: init.body, part: headers['X-Vardelle-Part'], resolve });
    });
  const window = { fetch };
  vm.runInNewContext(script, { window, URL, TextEncoder });
  const answer = (i, status = 200, text = 'null') =>
    requests[i].resolve({
      ok: status === 200,
      status,
      text: async () => text,
      arrayBuffer: async () => new ArrayBuffer(0),
    });
  return { invoke: window.__VARDELLE__.invoke, requests, answer };
}

/** Waits until the page has made `count` requests. */
async function requestsMade(p, count) {
  while (p.requests.length < count) await new Promise((resolve) => setImmediate(resolve));
}

/** Answers every request as it comes until `call` settles. */
async function answerAll(p, call) {
  let settled = false;
  const result = call.finally(() => (settled = true));
  let answered = 0;
  while (!settled) {
    while (answered < p.requests.length) p.answer(answered++);
    await new Promise((resolve) => setImmediate(resolve));
  }
  return result;
}

const bodyText = (body) => (typeof body === 'string' ? body : decoder.decode(new Uint8Array(body)));

test('a body goes in parts of at most one part size, numbered, whose joined text is the whole body', async (t) => {
  const long = 'x'.repeat(partSize * 2 + 10);
  // A surrogate pair across the first cut stays whole; the pair sits in a long string of the arguments.
  const paired = 'a'.repeat(partSize - 1) + '😀' + 'b'.repeat(partSize);
  const bytes = new Uint8Array(partSize * 2 + 5).map((_, i) => i % 251);
  const cases = [
    { name: 'small arguments', args: { a: 1 }, whole: '{"a":1}', parts: 1 },
    { name: 'a long string among small fields', args: { a: 1, s: long, b: [2] }, parts: 3 },
    { name: 'two long strings', args: { s: long, t: long }, parts: 6 },
    { name: 'a surrogate pair at a cut', args: { s: paired }, parts: 3 },
    { name: 'bytes', args: bytes, parts: 3 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const p = page();
      assert.equal(await answerAll(p, p.invoke('store', c.args)), null);
      assert.equal(p.requests.length, c.parts);
      assert.ok(p.requests.every((r) => r.url === 'app://localhost/__ipc/store'));
      if (c.parts === 1) {
        assert.equal(p.requests[0].part, undefined);
        assert.equal(p.requests[0].body, c.whole);
        return;
      }
      const id = p.requests[0].part.split(' ')[0];
      p.requests.forEach((r, i) => assert.equal(r.part, `${id} ${i} ${c.parts}`));
      for (const r of p.requests) {
        const size = typeof r.body === 'string' ? r.body.length : r.body.byteLength;
        // A JSON text's parts hold the text around a long string beside its slice.
        assert.ok(size <= partSize + 32, `a part of ${size}`);
        if (typeof r.body === 'string') {
          assert.doesNotMatch(r.body, /[\ud800-\udbff]$/, 'a part ends inside a surrogate pair');
          assert.doesNotMatch(r.body, /^[\udc00-\udfff]/, 'a part starts inside a surrogate pair');
        }
      }
      if (c.args instanceof Uint8Array) {
        const joined = Buffer.concat(p.requests.map((r) => new Uint8Array(r.body)));
        assert.ok(joined.equals(Buffer.from(bytes)));
      } else {
        assert.equal(p.requests.map((r) => bodyText(r.body)).join(''), JSON.stringify(c.args));
      }
    });
  }
});

test('a part leaves only once the one before it is answered, and a later call only after the last part', async () => {
  const p = page();
  const first = p.invoke('store', { s: 'x'.repeat(partSize * 2 + 1) });
  const second = p.invoke('load', { id: 1 });
  await requestsMade(p, 1);
  await new Promise((resolve) => setTimeout(resolve, 20));
  assert.equal(p.requests.length, 1, 'the next part left before the first was answered');
  p.answer(0);
  await requestsMade(p, 2);
  p.answer(1);
  await requestsMade(p, 3);
  assert.match(p.requests[2].part, / 2 3$/);
  // The later call leaves once the last part has left, before that part's reply.
  await requestsMade(p, 4);
  assert.equal(p.requests[3].url, 'app://localhost/__ipc/load');
  assert.equal(p.requests[3].body, '{"id":1}');
  p.answer(3, 200, '"loaded"');
  p.answer(2, 200, '"stored"');
  assert.equal(await first, 'stored');
  assert.equal(await second, 'loaded');
});

test('a refused part ends the call with the host\u2019s text, and the next call still goes', async () => {
  const p = page();
  const failed = p.invoke('store', new Uint8Array(partSize * 3));
  const next = p.invoke('load', {});
  await requestsMade(p, 1);
  p.answer(0, 400, JSON.stringify('could not read the arguments of command store: a part of them is missing'));
  await assert.rejects(failed, (e) => e === 'could not read the arguments of command store: a part of them is missing');
  await requestsMade(p, 2);
  assert.equal(p.requests[1].url, 'app://localhost/__ipc/load');
  p.answer(1);
  assert.equal(await next, null);
});
