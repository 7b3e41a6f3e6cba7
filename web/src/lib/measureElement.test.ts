import { afterEach, describe, expect, it } from "vitest";
import { measureElement } from "./measureElement";

describe("measureElement", () => {
  afterEach(() => document.body.replaceChildren());

  it("gives the box of an attached element and none otherwise", () => {
    const attached = document.body.appendChild(document.createElement("div"));
    expect(measureElement(attached)).not.toBeNull();
    expect(measureElement(null)).toBeNull();
    expect(measureElement(undefined)).toBeNull();
    expect(measureElement(document.createElement("div"))).toBeNull();
    const throwing = document.body.appendChild(document.createElement("div"));
    throwing.getBoundingClientRect = () => {
      throw new Error("no layout");
    };
    expect(measureElement(throwing)).toBeNull();
  });
});
