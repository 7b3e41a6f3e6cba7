import { describe, expect, it } from "vitest";
import type { TaskRecord } from "./records";
import { summaryOf } from "./taskSummary";

function record(fields: Partial<TaskRecord>): TaskRecord {
  return {
    id: "t",
    prompt: "a fox",
    params: {},
    outputImages: [],
    status: "done",
    createdAt: 5,
    maskTargetImageId: null,
    maskImageId: null,
    ...fields,
  } as TaskRecord;
}

describe("a task's summary", () => {
  it.each<[string, Partial<TaskRecord>]>([
    ["done with outputs", { status: "done", outputImages: ["a", "b", "c"] }],
    ["running, a favourite", { status: "running", isFavorite: true }],
    ["failed with a mask", { status: "error", maskTargetImageId: "in", maskImageId: "mask" }],
    ["a mask without its target", { maskImageId: "mask" }],
    ["a status the page does not know", { status: "queued" as TaskRecord["status"] }],
    ["many outputs", { outputImages: Array.from({ length: 5000 }, (_, n) => `o${n}`) }],
  ])("reads as its record: %s", (_name, fields) => {
    const task = record(fields);
    const summary = summaryOf(task);
    expect({
      id: summary.id,
      createdAt: summary.createdAt,
      status: summary.status,
      isFavorite: summary.isFavorite,
      prompt: summary.prompt,
      params: summary.params,
      outputCount: summary.outputCount,
      maskTargetImageId: summary.maskTargetImageId,
      maskImageId: summary.maskImageId,
    }).toEqual({
      id: task.id,
      createdAt: task.createdAt,
      status: task.status,
      isFavorite: task.isFavorite === true,
      prompt: task.prompt,
      params: task.params,
      outputCount: task.outputImages.length,
      maskTargetImageId: task.maskTargetImageId,
      maskImageId: task.maskImageId,
    });
    expect(summaryOf(task)).toBe(summary);
  });
});
