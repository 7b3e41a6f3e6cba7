// @vitest-environment node
// A stored picture read in full: from the host's file resource where it serves the file, through the bridge
// where it does not, with the same data URL either way.

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { loadFullImage } from "../store/imageCache";
import { pngDataUrl } from "../test/fakeNativeStore";
import { openEnginePage, serveImageFiles, type EnginePage } from "../test/enginePage";

let page: EnginePage;
beforeEach(() => {
  page = openEnginePage();
});
afterEach(() => page.close());

describe("a stored picture in full", () => {
  it("comes from the file resource without a read through the bridge", async () => {
    const stored = page.native.seedImage(pngDataUrl("served"), 1);
    const unserve = serveImageFiles(page.native);
    try {
      expect(await loadFullImage(stored.id)).toBe(pngDataUrl("served"));
    } finally {
      unserve();
    }
    expect(page.native.callsOf("read_image_data_url")).toEqual([]);
  });

  it("comes through the bridge where the host does not serve it, and is missing without a record", async () => {
    const stored = page.native.seedImage(pngDataUrl("bridged"), 1);
    // No file resource here: the page's fetch of app:// fails.
    expect(await loadFullImage(stored.id)).toBe(pngDataUrl("bridged"));
    expect(page.native.callsOf("read_image_data_url").map((call) => call.args.filePath)).toEqual([
      stored.filePath,
    ]);
    expect(await loadFullImage("no-such-image")).toBeNull();
  });
});
