// Where each kind of profile URL sends the SDKs' requests: the presets' own paths stay as they are.
import assert from "node:assert/strict";
import { test } from "node:test";
import { geminiBaseUrl, openAiBaseUrl } from "../src/providers/baseUrl.ts";

test("an OpenAI-style base URL keeps its path, and a bare host gets /v1", () => {
  const cases: [string, string][] = [
    ["https://api.openai.com/v1/", "https://api.openai.com/v1"],
    ["https://eu.api.openai.com/v1", "https://eu.api.openai.com/v1"],
    // Google's OpenAI-compatible endpoint: /images/generations follows its own path.
    [
      "https://generativelanguage.googleapis.com/v1beta/openai/",
      "https://generativelanguage.googleapis.com/v1beta/openai",
    ],
    ["https://relay.test", "https://relay.test/v1"],
    [" https://relay.test/ ", "https://relay.test/v1"],
  ];
  for (const [given, expected] of cases) assert.equal(openAiBaseUrl(given), expected, given);
});

test("a Gemini base URL speaks v1beta whatever version it ends in", () => {
  const cases: [string, string][] = [
    ["https://generativelanguage.googleapis.com/v1beta/", "https://generativelanguage.googleapis.com"],
    ["https://generativelanguage.googleapis.com/v1/", "https://generativelanguage.googleapis.com"],
    ["https://relay.test/gemini/v1alpha", "https://relay.test/gemini"],
    ["https://relay.test/", "https://relay.test"],
  ];
  for (const [given, expected] of cases) {
    assert.deepEqual(geminiBaseUrl(given), { baseUrl: expected, apiVersion: "v1beta" }, given);
  }
});
