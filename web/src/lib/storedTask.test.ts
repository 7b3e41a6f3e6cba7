import { describe, expect, it } from "vitest";
import { defaultParams, type TaskRecord } from "./records";
import {
  generationParamsOf,
  parseStoredTask,
  parseStoredTasks,
  parseTaskParams,
  storedTaskRecord,
  withTaskChange,
} from "./storedTask";
import { taskRecord } from "../test/testTasks";

/** A record as this page writes it. */
function wellFormed(): Record<string, unknown> {
  return {
    ...taskRecord({ inputImageIds: ["in-1"], outputImages: ["out-1", "out-2"] }),
    actualParams: { ...defaultParams(), size: "1024x1024" },
    actualParamsByImage: { "out-1": { size: "1024x1024" } },
    revisedPromptByImage: { "out-1": "a black cat" },
    rawImageUrls: ["https://img.example/1.png"],
    rawResponsePayload: "{}",
  };
}

describe("parseStoredTask", () => {
  it("takes a record this page wrote as it is, with nothing kept beside it", () => {
    const stored = wellFormed();
    const task = parseStoredTask(stored);
    expect(task).toEqual(stored);
    expect(task?.storedFields).toBeUndefined();
  });

  it.each([
    {
      name: "missing lists, prompt, model, mask ids and parameters",
      change: {
        prompt: undefined,
        apiModel: undefined,
        inputImageIds: undefined,
        outputImages: undefined,
        maskTargetImageId: undefined,
        maskImageId: undefined,
        params: undefined,
      },
      shown: {
        prompt: "",
        apiModel: "",
        inputImageIds: [],
        outputImages: [],
        maskTargetImageId: null,
        maskImageId: null,
        params: {},
      },
    },
    {
      name: "lists that are not lists",
      change: { inputImageIds: 7, outputImages: "out-1", rawImageUrls: { 0: "u" } },
      shown: { inputImageIds: [], outputImages: [], rawImageUrls: undefined },
    },
    {
      name: "lists of the wrong items: only image ids are kept",
      change: {
        inputImageIds: ["in-1", 5, "", null],
        outputImages: [{ id: "o" }, "out-1"],
        rawImageUrls: [1, "u"],
      },
      shown: { inputImageIds: ["in-1"], outputImages: ["out-1"], rawImageUrls: ["u"] },
    },
    {
      name: "text fields and mask ids of the wrong type",
      change: {
        prompt: 42,
        apiModel: ["m"],
        maskTargetImageId: 3,
        maskImageId: "",
        rawResponsePayload: { a: 1 },
      },
      shown: {
        prompt: "",
        apiModel: "",
        maskTargetImageId: null,
        maskImageId: null,
        rawResponsePayload: undefined,
      },
    },
    {
      name: "parameters that are not an object",
      change: { params: "1024x1024", actualParams: [1], actualParamsByImage: "x", revisedPromptByImage: 5 },
      shown: {
        params: {},
        actualParams: undefined,
        actualParamsByImage: undefined,
        revisedPromptByImage: undefined,
      },
    },
    {
      name: "parameter fields of the wrong type; values that can be shown stay, whatever they are",
      change: {
        params: { size: { w: 1 }, quality: "hd", n: "3", output_compression: null, seed: { x: 1 } },
        actualParams: { n: [2], size: 1024 },
        actualParamsByImage: { "out-1": "big", "out-2": { quality: {}, moderation: "low" } },
        revisedPromptByImage: { "out-1": "r", "out-2": 7 },
      },
      shown: {
        params: { quality: "hd", n: "3", output_compression: null, seed: { x: 1 } },
        actualParams: { size: 1024 },
        actualParamsByImage: { "out-2": { moderation: "low" } },
        revisedPromptByImage: { "out-1": "r" },
      },
    },
  ])("$name", ({ change, shown }) => {
    const stored: Record<string, unknown> = { ...wellFormed(), ...change };
    for (const [key, value] of Object.entries(change)) if (value === undefined) delete stored[key];
    const task = parseStoredTask(stored) as TaskRecord;
    const { storedFields, ...record } = task;
    const expected: Record<string, unknown> = { ...stored, ...shown };
    for (const [key, value] of Object.entries(shown)) if (value === undefined) delete expected[key];
    expect(record).toEqual(expected);
    // Each parsed field that differs from what was stored keeps the stored value (undefined: no such field).
    expect(storedFields).toEqual(Object.fromEntries(Object.keys(change).map((key) => [key, stored[key]])));
    expect(Object.keys(storedFields ?? {}).sort()).toEqual(Object.keys(change).sort());
  });

  it("keeps the fields it does not know, and the values of the fields it does not parse", () => {
    const stored = {
      ...wellFormed(),
      status: "paused",
      error: 5,
      legacyNote: { kept: true },
      isFavorite: "yes",
    };
    const task = parseStoredTask(stored);
    expect(task).toEqual(stored);
    expect(task?.storedFields).toBeUndefined();
  });

  it.each([null, undefined, 5, "t-1", [], [{ id: "t-1" }], {}, { id: 7 }, { id: null, prompt: "p" }])(
    "gives null for a row that is not a task record: %j",
    (row) => {
      expect(parseStoredTask(row)).toBeNull();
    },
  );

  it("lists the rows that are task records, in their order, and nothing for a list that is not one", () => {
    const rows = [{ id: "b" }, null, "x", { id: 2 }, { ...wellFormed(), id: "a" }];
    expect(parseStoredTasks(rows).map((task) => task.id)).toEqual(["b", "a"]);
    expect(parseStoredTasks({ tasks: rows })).toEqual([]);
    expect(parseStoredTasks(null)).toEqual([]);
  });
});

describe("writing a parsed record back", () => {
  const malformedRecords: Record<string, unknown>[] = [
    wellFormed(),
    { id: "bare" },
    {
      id: "odd",
      prompt: 42,
      legacy: [1, 2],
      params: { size: { w: 1 }, quality: "hd", extra: "kept" },
      inputImageIds: 7,
      outputImages: ["out-1", null, 5],
      maskTargetImageId: "",
      maskImageId: { id: "x" },
      status: "done",
      actualParams: "none",
      actualParamsByImage: { "out-1": 3 },
      revisedPromptByImage: { "out-1": null },
      rawImageUrls: "u",
      rawResponsePayload: 9,
    },
  ];

  it.each(malformedRecords)(
    "writes $id back exactly as it was stored, in the stored field order",
    (stored) => {
      const text = JSON.stringify(stored);
      const written = storedTaskRecord(parseStoredTask(JSON.parse(text)) as TaskRecord);
      expect(written).toEqual(stored);
      expect(JSON.stringify(written)).toBe(text);
    },
  );

  it("writes a changed field as changed and every other field as stored", () => {
    const stored = malformedRecords[2];
    const task = parseStoredTask(stored) as TaskRecord;
    const favourite = withTaskChange(task, { isFavorite: true });
    expect(favourite).toMatchObject({ isFavorite: true, prompt: "", inputImageIds: [] });
    expect(storedTaskRecord(favourite)).toEqual({ ...stored, isFavorite: true });

    const reprompted = withTaskChange(favourite, { prompt: "new", outputImages: ["out-9"] });
    expect(storedTaskRecord(reprompted)).toEqual({
      ...stored,
      isFavorite: true,
      prompt: "new",
      outputImages: ["out-9"],
    });
    // Once every field that did not parse has been changed, nothing is kept beside the record.
    const all = withTaskChange(
      task,
      Object.fromEntries(Object.keys(task.storedFields ?? {}).map((key) => [key, null])),
    );
    expect(all.storedFields).toBeUndefined();
  });

  it("leaves a record that parsed whole as it is", () => {
    const task = parseStoredTask(wellFormed()) as TaskRecord;
    const changed = withTaskChange(task, { status: "error", error: "x" });
    expect(changed).toEqual({ ...wellFormed(), status: "error", error: "x" });
    expect(storedTaskRecord(changed)).toEqual(changed);
  });
});

describe("stored parameters", () => {
  it.each([
    { stored: null, params: {} },
    { stored: "auto", params: {} },
    { stored: [1, 2], params: {} },
    { stored: { size: "1x1", n: 2, extra: [1] }, params: { size: "1x1", n: 2, extra: [1] } },
    { stored: { quality: ["high"], n: { v: 1 }, moderation: true }, params: { moderation: true } },
  ])("parses $stored", ({ stored, params }) => {
    expect(parseTaskParams(stored)).toEqual(params);
  });

  it("gives the composer the values it can hold and the defaults for the rest", () => {
    expect(generationParamsOf({})).toEqual(defaultParams());
    expect(generationParamsOf(defaultParams())).toEqual(defaultParams());
    expect(
      generationParamsOf({
        size: "1536x1024",
        quality: "high",
        output_format: "webp",
        output_compression: 80,
        moderation: "low",
        n: 3,
        geminiVariant: "pro",
        geminiAspectRatio: "16:9",
        geminiResolution: "4k",
        seed: 7,
      }),
    ).toEqual({
      size: "1536x1024",
      quality: "high",
      output_format: "webp",
      output_compression: 80,
      moderation: "low",
      n: 3,
      geminiVariant: "pro",
      geminiAspectRatio: "16:9",
      geminiResolution: "4k",
      seed: 7,
    });
    expect(
      generationParamsOf({
        size: 1024,
        quality: "hd",
        output_format: "gif",
        n: "3",
        output_compression: "80",
      }),
    ).toEqual(defaultParams());
  });
});

describe("values many tasks hold alike", () => {
  // Each row parsed from its own text, as the host's pages arrive.
  const parsedRows = (rows: Record<string, unknown>[]) =>
    rows.map((row) => parseStoredTask(JSON.parse(JSON.stringify(row))) as TaskRecord);

  it("holds equal parameters once and keeps each task's own as stored", () => {
    const [first, second, other] = parsedRows([
      { ...wellFormed(), id: "a" },
      { ...wellFormed(), id: "b" },
      { ...wellFormed(), id: "c", params: { ...defaultParams(), size: "1536x1024" } },
    ]);
    expect(second.params).toBe(first.params);
    expect(second.actualParams).toBe(first.actualParams);
    expect(second.actualParamsByImage?.["out-1"]).toBe(first.actualParamsByImage?.["out-1"]);
    expect(other.params).not.toBe(first.params);
    expect(other.params.size).toBe("1536x1024");
    expect(storedTaskRecord(second)).toEqual({ ...wellFormed(), id: "b" });
  });

  it("refuses a change made in place to what tasks share, and a change by record leaves the others", () => {
    const [first, second] = parsedRows([
      { ...wellFormed(), id: "a", inputImageIds: [] },
      { ...wellFormed(), id: "b", inputImageIds: [] },
    ]);
    expect(() => {
      first.params.size = "256x256";
    }).toThrow(TypeError);
    expect(() => first.inputImageIds.push("in-9")).toThrow(TypeError);
    const changed = withTaskChange(first, {
      params: { ...first.params, size: "256x256" },
      inputImageIds: ["in-9"],
    });
    expect(changed.params.size).toBe("256x256");
    expect(second.params.size).toBe(defaultParams().size);
    expect(second.inputImageIds).toEqual([]);
    expect(storedTaskRecord(second)).toEqual({ ...wellFormed(), id: "b", inputImageIds: [] });
  });
});
