// Set-up the end-to-end test files share on top of the harness.
import { after, before } from 'node:test';

import { sleep, startApp } from './harness.mjs';

// Polls `probe` every 50 ms until it answers something truthy and answers
// that; fails naming `what` once `timeoutMs` has passed.
export async function until(probe, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// One app for all the tests of a file: started before the first, closed after
// the last. `started` receives it.
export function appForFile(started, options) {
  let app;
  before(async () => {
    app = await startApp(options);
    started(app);
  });
  after(async () => {
    await app?.close();
  });
}
