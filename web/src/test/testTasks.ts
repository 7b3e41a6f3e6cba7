// The one way the web unit tests build tasks: a whole record as the engine makes it, and the history's
// summary of one, through the page's own summary (a summary is never a plain object).
import { defaultParams, type TaskRecord } from "../lib/records";
import { summaryOf, type TaskSummary } from "../lib/taskSummary";

/** The fields of a task record the engine makes, in the order it writes them (the stored JSON keeps it). */
export const TASK_RECORD_FIELDS = [
  "id",
  "prompt",
  "params",
  "apiProvider",
  "apiProviderType",
  "apiProfileId",
  "apiProfileName",
  "apiModel",
  "inputImageIds",
  "maskTargetImageId",
  "maskImageId",
  "outputImages",
  "status",
  "error",
  "createdAt",
  "finishedAt",
  "elapsed",
];

/** A finished task record with the fields the engine reads; override what the test needs. */
export function taskRecord(overrides: Partial<TaskRecord> = {}): TaskRecord {
  return {
    id: "t-1",
    prompt: "a cat",
    params: defaultParams(),
    apiProvider: "backend",
    apiProviderType: "openai",
    apiProfileId: "p-main",
    apiProfileName: "主配置",
    apiModel: "gpt-image-2",
    inputImageIds: [],
    maskTargetImageId: null,
    maskImageId: null,
    outputImages: [],
    status: "done",
    error: null,
    createdAt: 1_000,
    finishedAt: 2_000,
    elapsed: 1_000,
    ...overrides,
  };
}

/** The summary the history lists of a record built by taskRecord. */
export function taskSummary(overrides: Partial<TaskRecord> = {}): TaskSummary {
  return summaryOf(taskRecord(overrides));
}
