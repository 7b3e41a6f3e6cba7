// Benchmark (not part of the test suite): the page's round trip of storing a
// 30 MB image through the bridge, as the page sends it (a store_image_bytes
// payload) and as a 40 MB data URL (store_image_from_data_url, which no page
// code sends any more but the command table keeps), each against a raw round
// trip of the same body through the same transport (a bytes call that the host
// reads whole and answers at once), and the largest gap between the page's
// animation frames while each runs. Every body travels in the bridge client's
// 1 MiB parts; the raw call names no command, so the host reads its body whole
// and answers "not found". The load average is printed beside the figures.
//
//   scripts/with-display.sh node e2e/bench-bridge.mjs     (needs build/vardelle)
//
// Targets: store_image_bytes / raw at most 2; no frame gap above 100 ms.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { startApp } from './harness.mjs';

const rounds = Number(process.env.ROUNDS ?? 5);
const imageBytes = 30 * 1000 * 1000;

const app = await startApp();
try {
  const folder = join(app.tmpHome, 'bench-images');
  const length = await app.executeScript(
    `const [size, folder] = arguments;
     const bytes = new Uint8Array(size);
     for (let i = 0; i < size; i += 65536) crypto.getRandomValues(bytes.subarray(i, Math.min(size, i + 65536)));
     let binary = '';
     for (let i = 0; i < size; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
     window.__request = { dataUrl: 'data:image/png;base64,' + btoa(binary), source: 'generated', directory: folder };
     // What the bridge client sends for the store call, as bytes.
     window.__rawBody = new TextEncoder().encode(JSON.stringify({ request: window.__request }));
     // What storeImageBytes sends: u32 header length, the header's JSON, the image.
     const header = new TextEncoder().encode(JSON.stringify({ source: 'generated', directory: folder, mediaType: 'image/png' }));
     window.__bytesBody = new Uint8Array(4 + header.length + size);
     new DataView(window.__bytesBody.buffer).setUint32(0, header.length, true);
     window.__bytesBody.set(header, 4);
     window.__bytesBody.set(bytes, 4 + header.length);
     return window.__request.dataUrl.length;`,
    [imageBytes, folder],
  );

  // Runs one call while counting animation frames; answers its time and the
  // largest frame gap (ms).
  const measure = (kind) =>
    app.executeAsync(
      `const [kind, done] = arguments;
       let last = performance.now(), maxGap = 0, running = true;
       const frame = (now) => {
         maxGap = Math.max(maxGap, now - last);
         last = now;
         if (running) requestAnimationFrame(frame);
       };
       requestAnimationFrame((now) => {
         last = now;
         requestAnimationFrame(frame);
         const start = performance.now();
         const call = {
           store: () => window.__VARDELLE__.invoke('store_image_from_data_url', { request: window.__request }),
           raw: () => window.__VARDELLE__.invoke('bench_raw_round_trip', window.__rawBody),
           bytes: () => window.__VARDELLE__.invoke('store_image_bytes', window.__bytesBody),
           rawBytes: () => window.__VARDELLE__.invoke('bench_raw_round_trip', window.__bytesBody),
         }[kind]();
         const finish = (outcome) => {
           const ms = performance.now() - start;
           requestAnimationFrame((now) => {
             running = false;
             maxGap = Math.max(maxGap, now - last);
             done({ ms, maxGap, outcome });
           });
         };
         call.then((value) => finish(typeof value === 'object' ? 'record' : String(value)), (err) => finish('error: ' + err));
       });`,
      [kind],
    );

  const kinds = ['raw', 'store', 'rawBytes', 'bytes'];
  const results = Object.fromEntries(kinds.map((kind) => [kind, []]));
  for (let i = 0; i < rounds; i++) {
    for (const kind of kinds) {
      const r = await measure(kind);
      if ((kind === 'store' || kind === 'bytes') && r.outcome !== 'record')
        throw new Error(`${kind} failed: ${r.outcome}`);
      results[kind].push(r);
    }
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const ms = (kind) => median(results[kind].map((r) => r.ms));
  const gap = (kind) => Math.max(...results[kind].map((r) => r.maxGap));
  console.log(`load average: ${readFileSync('/proc/loadavg', 'utf8').trim()}`);
  console.log(`image: ${imageBytes} bytes, data URL: ${length} characters, ${rounds} rounds`);
  console.log(`store_image_bytes round trip:          ${ms('bytes').toFixed(1)} ms (median)`);
  console.log(`raw round trip of the same payload:    ${ms('rawBytes').toFixed(1)} ms (median)`);
  console.log(`ratio: ${(ms('bytes') / ms('rawBytes')).toFixed(2)}x (target <= 2.00x)`);
  console.log(`store_image_from_data_url round trip:  ${ms('store').toFixed(1)} ms (median)`);
  console.log(`raw round trip of the same JSON text:  ${ms('raw').toFixed(1)} ms (median)`);
  console.log(`ratio: ${(ms('store') / ms('raw')).toFixed(2)}x`);
  console.log(
    `largest animation frame gap: bytes ${gap('bytes').toFixed(1)} ms, data URL ${gap('store').toFixed(1)} ms, raw ${gap('raw').toFixed(1)} / ${gap('rawBytes').toFixed(1)} ms (target <= 100 ms)`,
  );
} finally {
  await app.close();
}
