// Large bridge calls: bodies over one part (1 MiB), texts and bytes alike, travel in several requests;
// both must arrive exactly as sent, in call order, and a broken sequence of
// parts must be refused without holding up the calls after it.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { after, before, describe, test } from 'node:test';

import { startApp } from './harness.mjs';

// The hand-made requests below carry the key the host reads bodies for.
const bridgeKey = randomBytes(16).toString('hex');

let app;
before(async () => {
  app = await startApp({ env: { VARDELLE_BRIDGE_KEY: bridgeKey } });
});
after(async () => {
  await app?.close();
});

describe('bodies sent in parts', () => {
  test('long texts with escapes and astral characters at the cut points arrive unchanged, in call order', async () => {
    const result = await app.executeAsync(`const done = arguments[0];
      (async () => {
        const part = 1 << 20;
        // Filler with a character to escape or a multi-byte one around every cut
        // point, and a surrogate pair straddling the first one.
        const make = (size, seed) => {
          const chunks = [];
          let length = 0, i = 0;
          while (length < size) {
            const plain = String.fromCharCode(65 + ((i + seed) % 26)).repeat(4093);
            const odd = ['"', '\\\\', '\\n', '\\u0001', 'é', '中', '😀', '/'][(i + seed) % 8];
            chunks.push(plain, odd);
            length += plain.length + odd.length;
            i++;
          }
          let text = chunks.join('');
          text = text.slice(0, part - 1) + '😀' + text.slice(part - 1, size);
          return text;
        };
        // Keys in byte order, the order the store gives them back in.
        const value = { a: 1, b: [true, null, 'é'], first: make(3 * (1 << 20) + 17, 0), second: make((1 << 20) + 5, 3), z: 'end' };
        const put = window.__VARDELLE__.invoke('put_settings', { key: 'parts-probe', value });
        // Made before the store above has answered: must still see its value.
        const got = window.__VARDELLE__.invoke('get_settings', { key: 'parts-probe' });
        await put;
        const stored = await got;
        const same = JSON.stringify(stored) === JSON.stringify(value);
        const firstDiff = (x, y) => { let i = 0; while (i < x.length && x[i] === y[i]) i++; return i; };
        if (!same && stored && typeof stored.first === 'string') {
          return done({ error: 'differs at first ' + firstDiff(stored.first, value.first) + ', second ' + firstDiff(stored.second, value.second) + ' ' + JSON.stringify(Object.keys(stored)) });
        }
        await window.__VARDELLE__.invoke('put_settings', { key: 'parts-probe', value: null });
        // A text over a part made of shorter strings is cut as it stands: here
        // the first cut point falls inside a surrogate pair.
        const head = JSON.stringify({ key: 'parts-probe', value: [''] }).indexOf('[') + 2;
        const pieces = ['a'.repeat(part - 1 - head) + '😀', 'b'.repeat(500000), 'c'.repeat(900000) + '中'];
        await window.__VARDELLE__.invoke('put_settings', { key: 'parts-probe', value: pieces });
        const piecesBack = await window.__VARDELLE__.invoke('get_settings', { key: 'parts-probe' });
        await window.__VARDELLE__.invoke('put_settings', { key: 'parts-probe', value: null });
        if (JSON.stringify(piecesBack) !== JSON.stringify(pieces)) return done({ error: 'the cut text came back changed' });
        done({ same, lengths: [stored && stored.first && stored.first.length, stored && stored.second && stored.second.length],
               expected: [value.first.length, value.second.length] });
      })().catch((e) => done({ error: String(e) }));`);
    assert.equal(result.error, undefined, result.error);
    assert.deepEqual(result.lengths, result.expected);
    assert.equal(result.same, true);
  });

  test('a large byte body arrives whole', async () => {
    const result = await app.executeAsync(`const done = arguments[0];
      const side = 700;  // 1.96 MB of pixels: over one part's size
      const bytes = new Uint8Array(8 + side * side * 4);
      const view = new DataView(bytes.buffer);
      view.setUint32(0, side, true);
      view.setUint32(4, side, true);
      const short = bytes.slice(0, bytes.length - 1);  // one byte missing: refused by its size check
      Promise.all([
        window.__VARDELLE__.invoke('plugin:image|new', bytes),
        window.__VARDELLE__.invoke('plugin:image|new', short).then((v) => 'resolved ' + v, (e) => e),
      ]).then(done, (e) => done(String(e)));`);
    assert.ok(Array.isArray(result), String(result));
    assert.equal(typeof result[0], 'number', String(result));
    assert.notEqual(result[1].slice(0, 9), 'resolved ', result[1]);
    assert.equal((await app.invoke('plugin:resources|close', { rid: result[0] })).ok, true);
  });

  test('broken sequences of parts are refused and the calls after them still run', async () => {
    const results = await app.executeAsync(
      `const [key, done] = arguments;
      (async () => {
        const post = async (part, body) => {
          const headers = { 'Content-Type': 'application/json', 'X-Vardelle-Invoke': key };
          if (part !== null) headers['X-Vardelle-Part'] = part;
          const r = await fetch('app://localhost/__ipc/get_settings', { method: 'POST', headers, body });
          return r.status + ' ' + JSON.parse(await r.text());
        };
        const out = [];
        out.push(await post('x 2 2', '{}'));
        out.push(await post('x 0 1', '{}'));
        out.push(await post('x two 3', '{}'));
        // The last part of a call whose earlier parts never came.
        out.push(await post('lost 2 3', '{"key":"x"}'));
        // An earlier part kept for a call that never ends, then one that does not fit it.
        out.push(await post('stray 0 3', '{"key":'));
        out.push(await post('stray 0 3', '{"key":'));
        out.push(await post('stray 2 3', '"x"}'));
        // A call split by hand the way the page's client does it.
        out.push(await post('whole 0 2', '{"key":"parts'));
        out.push(await post('whole 1 2', '-none"}'));
        out.push(String(await window.__VARDELLE__.invoke('get_settings', { key: 'parts-none' })));
        done(out);
      })().catch((e) => done([String(e)]));`,
      [bridgeKey],
    );
    assert.deepEqual(results, [
      '400 Command get_settings refused: malformed X-Vardelle-Part header',
      '400 Command get_settings refused: malformed X-Vardelle-Part header',
      '400 Command get_settings refused: malformed X-Vardelle-Part header',
      '400 could not read the arguments of command get_settings: a part of them is missing',
      '200 null',
      '400 could not read the arguments of command get_settings: a part of them does not fit the others',
      '400 could not read the arguments of command get_settings: a part of them is missing',
      '200 null',
      '200 null',
      'null',
    ]);
  });
});
