import { describe, expect, it } from "vitest";
import { resolveParamDisplay } from "./paramDisplay";
import type { GenerationParams, TaskRecord } from "./records";
import { parseStoredTask } from "./storedTask";

// A record as it enters the page: parsed from what was stored.
function task(params: Record<string, unknown>, actualParams?: Record<string, unknown>) {
  return parseStoredTask({ id: "t", params, actualParams }) as TaskRecord;
}

describe("resolveParamDisplay", () => {
  it.each([
    {
      name: "no actual value shows the request",
      key: "size",
      task: task({ size: "1536x1024" }),
      expected: {
        displayValue: "1536x1024",
        isMismatch: false,
        requestedValue: "1536x1024",
        isAutoResolved: false,
      },
    },
    {
      name: "a differing actual value is a mismatch",
      key: "size",
      task: task({ size: "1536x1024" }, { size: "1024x1024" }),
      expected: {
        displayValue: "1024x1024",
        isMismatch: true,
        requestedValue: "1536x1024",
        isAutoResolved: false,
      },
    },
    {
      name: "auto resolved to a value",
      key: "size",
      task: task({ size: "auto" }, { size: "1024x1024" }),
      expected: {
        displayValue: "1024x1024",
        isMismatch: false,
        requestedValue: "auto",
        isAutoResolved: true,
      },
    },
    {
      name: "numbers compare as text",
      key: "n",
      task: task({ n: 5 }, { n: "5" }),
      expected: { displayValue: "5", isMismatch: false, requestedValue: "5", isAutoResolved: false },
    },
    {
      name: "a null actual value counts as none",
      key: "quality",
      task: task({ quality: "high" }, { quality: null }),
      expected: { displayValue: "high", isMismatch: false, requestedValue: "high", isAutoResolved: false },
    },
    {
      name: "a record without params",
      key: "n",
      task: task(undefined as unknown as Record<string, unknown>, { n: 1 }),
      expected: { displayValue: "1", isMismatch: true, requestedValue: "", isAutoResolved: false },
    },
  ])("$name", ({ task: record, key, expected }) => {
    expect(resolveParamDisplay(record, key)).toEqual(expected);
  });

  it("compares with given actual params instead of the task's, and falls back on undefined", () => {
    const record = task({ n: 2 }, { n: 1 });
    expect(resolveParamDisplay(record, "n", { n: 2 } as Partial<GenerationParams>).isMismatch).toBe(false);
    expect(resolveParamDisplay(record, "n", undefined).isMismatch).toBe(true);
  });
});
