// Benchmark (not part of the test suite): the page's round trip of storing a
// 30 MB image (a 40 MB data URL) through the bridge, against a raw round trip
// of the same bytes through the same transport (a bytes call that the host
// reads whole and answers at once), and the largest gap between the page's
// animation frames while each runs. Both bodies travel in the bridge client's
// 1 MiB parts; the raw call names no command, so the host reads its body whole
// and answers "not found".
//
//   scripts/with-display.sh node e2e/bench-bridge.mjs     (needs build/vardelle)
//
// Targets: store / raw at most 2; no frame gap above 100 ms.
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
         const call = kind === 'store'
           ? window.__VARDELLE__.invoke('store_image_from_data_url', { request: window.__request })
           : window.__VARDELLE__.invoke('bench_raw_round_trip', window.__rawBody);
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

  const results = { store: [], raw: [] };
  for (let i = 0; i < rounds; i++) {
    for (const kind of ['raw', 'store']) {
      const r = await measure(kind);
      if (kind === 'store' && r.outcome !== 'record') throw new Error('store failed: ' + r.outcome);
      results[kind].push(r);
    }
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const storeMs = median(results.store.map((r) => r.ms));
  const rawMs = median(results.raw.map((r) => r.ms));
  const gap = (kind) => Math.max(...results[kind].map((r) => r.maxGap));
  console.log(`data URL: ${length} characters, ${rounds} rounds`);
  console.log(`store_image_from_data_url round trip: ${storeMs.toFixed(1)} ms (median)`);
  console.log(`raw round trip of the same bytes:     ${rawMs.toFixed(1)} ms (median)`);
  console.log(`ratio: ${(storeMs / rawMs).toFixed(2)}x (target <= 2.00x)`);
  console.log(
    `largest animation frame gap: store ${gap('store').toFixed(1)} ms, raw ${gap('raw').toFixed(1)} ms (target <= 100 ms)`,
  );
} finally {
  await app.close();
}
