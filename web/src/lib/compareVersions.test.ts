import { describe, expect, it } from "vitest";
import { compareVersions } from "./compareVersions";
import { newerRelease } from "./releases";

describe("compareVersions", () => {
  it.each([
    ["0.4.1", "0.4.0", 1],
    ["0.5", "0.4.0", 1],
    ["1", "0.4.0", 1],
    ["0.4.0", "0.4.0", 0],
    ["0.4", "0.4.0", 0],
    ["0.3.9", "0.4.0", -1],
    ["0.4.0-beta", "0.4.0", 0],
    ["", "0.4.0", -4],
    ["0.10.0", "0.9.9", 1],
    ["x.4", "0.4", 0],
    ["0.4.13.1", "0.4.13", 1],
  ])("%s vs %s", (a, b, expected) => {
    expect(Math.sign(compareVersions(a, b))).toBe(Math.sign(expected));
  });
  it("gives the first difference itself", () => {
    expect(compareVersions("0.7.0", "0.4.9")).toBe(3);
    expect(compareVersions("0.4.2", "0.4.13")).toBe(-11);
  });
});

describe("newerRelease against the running version", () => {
  const page = "https://github.com/Quillory/vardelle/releases/tag/";
  it.each([
    ["v0.4.14", "0.4.13", true],
    ["0.5", "0.4.13", true],
    ["1", "0.4.13", true],
    ["v0.4.13", "0.4.13", false],
    ["v0.4.1", "0.4.13", false],
    ["0.4", "0.4.13", false],
    ["v", "0.4.13", false],
    ["", "0.4.13", false],
    ["v0.4.1", "0.4.0", true],
    ["0.4.0-beta", "0.4.0", false],
  ])("tag %j running %s announces: %s", (tag, running, announced) => {
    const release = newerRelease({ tag_name: tag, html_url: page + tag }, running);
    expect(release).toEqual(announced ? { tag, url: page + tag } : null);
  });

  it("falls back to the latest-release page, and ignores bodies without a tag", () => {
    expect(newerRelease({ tag_name: "v9.0.0" })).toEqual({
      tag: "v9.0.0",
      url: "https://github.com/Quillory/vardelle/releases/latest",
    });
    expect(newerRelease(null)).toBeNull();
    expect(newerRelease({ tag_name: 9 })).toBeNull();
  });
});
