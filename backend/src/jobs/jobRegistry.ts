// Generation jobs: started on submission, polled by id, deleted by DELETE.
// They live in memory only. The page deletes a job once it has stored the
// job's images; for a page that never comes back, finished jobs are also
// forgotten after a while and when together they hold too much.
import crypto from "node:crypto";
import { logLine } from "../log.ts";
import type { JobResult } from "../providers/types.ts";

/** How long a finished job stays fetchable. The page polls every 1.5 s, so this is ample. */
export const FINISHED_JOB_RETENTION_MS = 15 * 60 * 1000;
/** What finished jobs may hold together before the oldest of them are forgotten. */
export const FINISHED_JOBS_BYTE_LIMIT = 256 * 1024 * 1024;
/** A finished job's own bookkeeping, counted on top of the texts it holds. */
const FINISHED_JOB_OVERHEAD_BYTES = 1024;

export type JobStatus = "running" | "succeeded" | "failed";

export interface JobView {
  jobId: string;
  status: JobStatus;
  result?: JobResult;
  error?: string;
}

interface JobEntry {
  id: string;
  status: JobStatus;
  result: JobResult | undefined;
  error: string | undefined;
  controller: AbortController;
  startedAt: number;
  finishedAt: number | undefined;
}

export interface JobRegistry {
  /** Starts the work at once and answers its job id. */
  start(description: string, work: (signal: AbortSignal) => Promise<JobResult>): string;
  get(id: string): JobView | undefined;
  /** Aborts a running job and forgets the job, running or finished; false for an unknown id. */
  cancel(id: string): boolean;
  /** Forgets jobs that finished more than the retention time ago (runs every minute by itself). */
  prune(): void;
  /** The bytes the finished jobs hold, as counted against the limit. */
  finishedBytes(): number;
  close(): void;
}

export interface JobLimits {
  retentionMs: number;
  byteLimit: number;
}

function messageOf(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  return text.trim() === "" ? "生成失败。" : text;
}

/** What a finished job holds: its images' Base64 texts (one byte a character) and its other texts. */
function heldBytes(job: JobEntry): number {
  let bytes = FINISHED_JOB_OVERHEAD_BYTES + (job.error?.length ?? 0);
  for (const image of job.result?.images ?? []) bytes += image.base64.length + image.mediaType.length;
  for (const prompt of job.result?.revisedPrompts ?? []) bytes += prompt.length * 2;
  return bytes;
}

export function createJobRegistry(
  now: () => number = Date.now,
  limits: JobLimits = { retentionMs: FINISHED_JOB_RETENTION_MS, byteLimit: FINISHED_JOBS_BYTE_LIMIT },
): JobRegistry {
  const jobs = new Map<string, JobEntry>();
  // Finished jobs in the order they finished, with the bytes each holds.
  const finished = new Map<string, number>();
  let finishedTotal = 0;

  const forget = (id: string) => {
    jobs.delete(id);
    const bytes = finished.get(id);
    if (bytes === undefined) return;
    finished.delete(id);
    finishedTotal -= bytes;
  };

  const prune = () => {
    const cutoff = now() - limits.retentionMs;
    for (const id of finished.keys()) {
      const job = jobs.get(id);
      if (job !== undefined && job.finishedAt !== undefined && job.finishedAt >= cutoff) break;
      forget(id);
    }
  };
  const sweep = setInterval(prune, 60 * 1000);
  sweep.unref();

  /** Counts a job that has just finished, then forgets the oldest others while the total is over the limit. */
  const finish = (job: JobEntry) => {
    job.finishedAt = now();
    const bytes = heldBytes(job);
    finished.set(job.id, bytes);
    finishedTotal += bytes;
    for (const id of finished.keys()) {
      if (finishedTotal <= limits.byteLimit || id === job.id) break;
      forget(id);
      logLine(`job ${id} forgotten: finished jobs held more than ${limits.byteLimit} bytes`);
    }
  };

  return {
    prune,
    finishedBytes: () => finishedTotal,
    start(description, work) {
      const id = crypto.randomUUID();
      const job: JobEntry = {
        id,
        status: "running",
        result: undefined,
        error: undefined,
        controller: new AbortController(),
        startedAt: now(),
        finishedAt: undefined,
      };
      jobs.set(id, job);
      logLine(`job ${id} started ${description}`);
      const signal = job.controller.signal;
      work(signal).then(
        (result) => {
          if (signal.aborted) return;
          job.status = "succeeded";
          job.result = result;
          finish(job);
          logLine(`job ${id} succeeded images=${result.images.length} ms=${job.finishedAt! - job.startedAt}`);
        },
        (error: unknown) => {
          if (signal.aborted) return;
          job.status = "failed";
          job.error = messageOf(error);
          finish(job);
          logLine(`job ${id} failed ms=${job.finishedAt! - job.startedAt}: ${job.error}`);
        },
      );
      return id;
    },
    get(id) {
      const job = jobs.get(id);
      if (job === undefined) return undefined;
      const view: JobView = { jobId: job.id, status: job.status };
      if (job.result !== undefined) view.result = job.result;
      if (job.error !== undefined) view.error = job.error;
      return view;
    },
    cancel(id) {
      const job = jobs.get(id);
      if (job === undefined) return false;
      forget(id);
      if (job.status === "running") {
        job.controller.abort(new Error("任务已取消"));
        logLine(`job ${id} cancelled ms=${now() - job.startedAt}`);
      }
      return true;
    },
    close() {
      clearInterval(sweep);
      for (const job of jobs.values()) job.controller.abort(new Error("服务已停止"));
      jobs.clear();
      finished.clear();
      finishedTotal = 0;
    },
  };
}
