import { describe, expect, it } from "vitest";
import { taskRecord } from "../test/testTasks";
import {
  createdText,
  detailModelText,
  firstReferenceId,
  redactRawResponse,
  revisedPromptFor,
} from "./taskDetail";

const params = taskRecord().params;

describe("detailModelText", () => {
  it.each([
    {
      name: "gemini pro 16:9 4k",
      task: {
        apiProviderType: "gemini" as const,
        params: {
          ...params,
          geminiVariant: "pro" as const,
          geminiAspectRatio: "16:9" as const,
          geminiResolution: "4k" as const,
        },
      },
      text: "gemini-3.0-pro-image_16-9_4k",
    },
    {
      name: "gemini defaults",
      task: { apiProviderType: "gemini" as const, params: {} as typeof params },
      text: "gemini-3.1-flash-image_1-1_2k",
    },
    { name: "openai model", task: { apiModel: "gpt-image-2.5-flare" }, text: "gpt-image-2.5-flare" },
    { name: "openai without a model", task: { apiModel: "" }, text: "未知模型" },
  ])("$name", ({ task, text }) => {
    expect(detailModelText(taskRecord(task))).toBe(text);
  });
});

describe("createdText", () => {
  it("writes the local time without leading zeros in month and day", () => {
    expect(createdText(new Date(2025, 0, 5, 8, 3, 4).getTime())).toBe("2025/1/5 08:03:04");
    expect(createdText(new Date(2025, 10, 25, 23, 59, 9).getTime())).toBe("2025/11/25 23:59:09");
  });
  it.each([0, null, undefined, Number.NaN])("is empty for %s", (value) => {
    expect(createdText(value as number)).toBe("");
  });
});

describe("revisedPromptFor", () => {
  const task = taskRecord({
    prompt: " a cat ",
    revisedPromptByImage: { o1: "  a cat  ", o2: " a fluffy cat\n on a mat ", o3: "  " },
  });
  it.each([
    { id: "o1", text: "" },
    { id: "o2", text: "a fluffy cat\n on a mat" },
    { id: "o3", text: "" },
    { id: "o4", text: "" },
    { id: "", text: "" },
  ])("output $id", ({ id, text }) => {
    expect(revisedPromptFor(task, id)).toBe(text);
  });
});

describe("redactRawResponse", () => {
  it("replaces embedded picture strings and leaves other members alone", () => {
    const payload = JSON.stringify(
      {
        data: [{ b64_json: "iVBORw0KGgo".repeat(100), revised_prompt: "x" }],
        base64: "QUJD",
        metadata: "keep me",
        nested: { data: "" },
      },
      null,
      2,
    );
    const shown = redactRawResponse(payload);
    expect(shown).toContain('"b64_json": "<base64_data>"');
    expect(shown).toContain('"base64": "<base64_data>"');
    expect(shown).toContain('"metadata": "keep me"');
    expect(shown).toContain('"data": ""');
    expect(shown).toContain('"data": [');
    expect(shown).not.toContain("iVBOR");
  });

  it.each([
    {
      name: "a value holding an escaped quote stays whole",
      payload: String.raw`{"data":"a\"b"}`,
      shown: String.raw`{"data":"a\"b"}`,
    },
    {
      name: "a value ending in an escaped backslash is replaced whole",
      payload: String.raw`{"data":"QUJD\\","n":1}`,
      shown: `{"data": "<base64_data>","n":1}`,
    },
    {
      name: "the member after an escaped-quote value is still found",
      payload: String.raw`{"data":"say \"hi\"", "b64_json" : "QUJD"}`,
      shown: String.raw`{"data":"say \"hi\"", "b64_json": "<base64_data>"}`,
    },
    {
      name: "a member-like text inside another string is left alone",
      payload: String.raw`{"note":"x\",\"data\":\"QUJD","base64":"QUJD"}`,
      shown: String.raw`{"note":"x\",\"data\":\"QUJD","base64": "<base64_data>"}`,
    },
    {
      name: "a key that only ends in data is no match",
      payload: `{"metadata":"QUJD","data":"QUJD"}`,
      shown: `{"metadata":"QUJD","data": "<base64_data>"}`,
    },
    {
      name: "text that is no JSON passes through",
      payload: `502 Bad Gateway "upstream"`,
      shown: `502 Bad Gateway "upstream"`,
    },
  ])("$name", ({ payload, shown }) => {
    expect(redactRawResponse(payload)).toBe(shown);
  });
});

describe("firstReferenceId", () => {
  it.each([
    { ids: ["a", "b"], target: null, first: "a" },
    { ids: ["a", "b"], target: "b", first: "b" },
    { ids: ["a"], target: "z", first: "a" },
    { ids: [], target: null, first: null },
  ])("$ids with target $target", ({ ids, target, first }) => {
    expect(firstReferenceId({ inputImageIds: ids, maskTargetImageId: target })).toBe(first);
  });
});
