import assert from "node:assert/strict";
import { test } from "node:test";
import { createJobRegistry, FINISHED_JOB_RETENTION_MS } from "../src/jobs/jobRegistry.ts";
import type { JobResult } from "../src/providers/types.ts";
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
  assert.equal(jobs.get(done)?.status, "succeeded", "kept for the whole retention time");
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

const settle = () => new Promise((resolve) => setImmediate(resolve));
const imageOf = (chars: number): JobResult => ({
  images: [{ base64: "A".repeat(chars), mediaType: "image/png" }],
});

test("finished jobs together hold no more than the byte limit: the oldest are forgotten first", async (t) => {
  // Room for three finished jobs of 10,000 characters and their bookkeeping, not four.
  const jobs = createJobRegistry(Date.now, { retentionMs: FINISHED_JOB_RETENTION_MS, byteLimit: 35_000 });
  t.after(() => jobs.close());
  const ids: string[] = [];
  for (let i = 0; i < 5; i++) {
    ids.push(jobs.start(`job ${i}`, async () => imageOf(10_000)));
    await settle();
  }
  assert.deepEqual(
    ids.map((id) => jobs.get(id)?.status ?? "forgotten"),
    ["forgotten", "forgotten", "succeeded", "succeeded", "succeeded"],
  );
  assert.ok(jobs.finishedBytes() <= 35_000, String(jobs.finishedBytes()));

  // A running job is never counted nor forgotten for the others' sake.
  let finish!: (result: JobResult) => void;
  const running = jobs.start("slow", () => new Promise((resolve) => (finish = resolve)));
  const failed = jobs.start("broken", async () => {
    throw new Error("上游失败");
  });
  await settle();
  assert.equal(jobs.get(running)?.status, "running");
  assert.equal(jobs.get(failed)?.status, "failed", "a failed job costs little and pushes no image out");
  assert.equal(jobs.get(ids[2]!)?.status, "succeeded");

  // A result larger than the whole limit is kept until its page has read it; the others make room.
  finish(imageOf(50_000));
  await settle();
  assert.equal(jobs.get(running)?.status, "succeeded");
  assert.deepEqual(
    ids.map((id) => jobs.get(id)),
    [undefined, undefined, undefined, undefined, undefined],
  );

  // Deleting a finished job gives its bytes back.
  const held = jobs.finishedBytes();
  assert.equal(jobs.cancel(running), true);
  assert.ok(jobs.finishedBytes() < held - 50_000, `${jobs.finishedBytes()} after ${held}`);
  assert.equal(jobs.get(running), undefined);
});

test("pruning forgets finished jobs by age in the order they finished, and their bytes with them", async (t) => {
  let clock = 5_000_000;
  const jobs = createJobRegistry(() => clock, { retentionMs: 1000, byteLimit: 1_000_000 });
  t.after(() => jobs.close());
  let finishFirst!: (result: JobResult) => void;
  const startedFirst = jobs.start(
    "started first, finished last",
    () => new Promise((resolve) => (finishFirst = resolve)),
  );
  const quick = jobs.start("quick", async () => imageOf(100));
  await settle();
  clock += 600;
  finishFirst(imageOf(100));
  await settle();
  clock += 600;
  jobs.prune();
  assert.equal(jobs.get(quick), undefined, "finished 1,200 ms ago");
  assert.equal(jobs.get(startedFirst)?.status, "succeeded", "finished 600 ms ago");
  clock += 500;
  jobs.prune();
  assert.equal(jobs.get(startedFirst), undefined);
  assert.equal(jobs.finishedBytes(), 0);
});
