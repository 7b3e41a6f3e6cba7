// Generation jobs: started on submission, polled by id, cancelled by DELETE.
// Finished jobs stay fetchable for an hour; they live in memory only.
import crypto from "node:crypto";
import { logLine } from "../log.ts";
import type { JobResult } from "../providers/types.ts";

export const FINISHED_JOB_RETENTION_MS = 60 * 60 * 1000;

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
  /** Aborts a running job and forgets the job; false for an unknown id. */
  cancel(id: string): boolean;
  /** Forgets jobs that finished more than the retention time ago (runs every minute by itself). */
  prune(): void;
  close(): void;
}

function messageOf(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  return text.trim() === "" ? "生成失败。" : text;
}

export function createJobRegistry(now: () => number = Date.now): JobRegistry {
  const jobs = new Map<string, JobEntry>();

  const prune = () => {
    const cutoff = now() - FINISHED_JOB_RETENTION_MS;
    for (const [id, job] of jobs) {
      if (job.finishedAt !== undefined && job.finishedAt < cutoff) jobs.delete(id);
    }
  };
  const sweep = setInterval(prune, 60 * 1000);
  sweep.unref();

  return {
    prune,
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
          job.finishedAt = now();
          logLine(`job ${id} succeeded images=${result.images.length} ms=${job.finishedAt - job.startedAt}`);
        },
        (error: unknown) => {
          if (signal.aborted) return;
          job.status = "failed";
          job.error = messageOf(error);
          job.finishedAt = now();
          logLine(`job ${id} failed ms=${job.finishedAt - job.startedAt}: ${job.error}`);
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
      jobs.delete(id);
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
    },
  };
}
