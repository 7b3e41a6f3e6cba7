import assert from "node:assert/strict";
import { test } from "node:test";
import { createJobRegistry, FINISHED_JOB_RETENTION_MS } from "../src/jobs/jobRegistry.ts";
import { setLogWriter } from "../src/log.ts";

setLogWriter(() => {});

test("finished jobs stay fetchable for the retention time, running ones until they end", async (t) => {
  let clock = 1_000_000;
  const jobs = createJobRegistry(() => clock);
  t.after(() => jobs.close());
  const done = jobs.start("quick", async () => ({ images: [{ base64: "AA==", mediaType: "image/png" }] }));
  const failed = jobs.start("broken", async () => {
    throw new Error("服务商请求失败（HTTP 500）");
  });
  let finish!: () => void;
  const running = jobs.start(
    "slow",
    () => new Promise((resolve) => (finish = () => resolve({ images: [] }))),
  );
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(jobs.get(done)?.status, "succeeded");
  assert.deepEqual(jobs.get(failed), {
    jobId: failed,
    status: "failed",
    error: "服务商请求失败（HTTP 500）",
  });

  clock += FINISHED_JOB_RETENTION_MS;
  jobs.prune();
  assert.equal(jobs.get(done)?.status, "succeeded", "kept for the whole hour");
  clock += 1;
  jobs.prune();
  assert.equal(jobs.get(done), undefined);
  assert.equal(jobs.get(failed), undefined);
  assert.equal(jobs.get(running)?.status, "running", "a running job is never pruned");
  finish();
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(jobs.get(running)?.status, "succeeded");
});

test("a cancelled job's signal is aborted and its late outcome ignored", async (t) => {
  const jobs = createJobRegistry();
  t.after(() => jobs.close());
  let seen: AbortSignal | undefined;
  const id = jobs.start("cancel me", (signal) => {
    seen = signal;
    return new Promise((_resolve, reject) => signal.addEventListener("abort", () => reject(signal.reason)));
  });
  assert.equal(jobs.cancel(id), true);
  assert.equal(seen?.aborted, true);
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(jobs.get(id), undefined);
  assert.equal(jobs.cancel(id), false);
});
