import { describe, expect, it } from "vitest";
import { failureMessage } from "./failureMessage";

describe("failureMessage", () => {
  it.each([
    ["an error", new Error("disk full"), "disk full"],
    ["an object with a message", { message: "quota exceeded", code: 7 }, "quota exceeded"],
    ["an object whose message is not text", { message: 42 }, "[object Object]"],
    ["a string", "no network", "no network"],
    ["null", null, "null"],
  ])("gives the text of %s", (_name, failure, expected) => {
    expect(failureMessage(failure)).toBe(expected);
  });
});
