// @vitest-environment node
// A just-stored output's card shows the bytes the page holds until the host's preview is loaded, and the
// object URL of those bytes is released once the preview has taken over, whether or not the preview loads.

import { resolveObjectURL } from "node:buffer";
import { afterEach, describe, expect, it } from "vitest";
import { clearImageCaches, requestCardImage, subscribeCardImage } from "../lib/imageCache";
import { showHeldBytesUntilPreview } from "./runTask";

const preview = { url: "app://localhost/__preview/abc", width: 1400, height: 1000 };

function deferred() {
  let resolve!: () => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<void>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

afterEach(() => clearImageCaches());

describe("held bytes on the card until the preview takes over", () => {
  it.each([
    ["loads", (load: ReturnType<typeof deferred>) => load.resolve()],
    ["cannot be made", (load: ReturnType<typeof deferred>) => load.reject(new Error("no preview"))],
  ])("when the preview %s", async (_case, settle) => {
    const seen: string[] = [];
    const unsubscribe = subscribeCardImage("abc", (image) => seen.push(image.url));
    const load = deferred();
    const asked: string[] = [];
    const bytes = new Uint8Array([137, 80, 78, 71, 1, 2, 3]).buffer;

    showHeldBytesUntilPreview("abc", bytes, "image/png", preview, (url) => {
      asked.push(url);
      return load.promise;
    });

    // At once: an object URL of exactly the stored bytes, with the record's size.
    expect(seen).toHaveLength(1);
    const held = seen[0];
    expect(held.startsWith("blob:")).toBe(true);
    const blob = resolveObjectURL(held);
    expect(blob?.type).toBe("image/png");
    expect(new Uint8Array(await blob!.arrayBuffer())).toEqual(new Uint8Array(bytes));
    expect(await requestCardImage("abc")).toMatchObject({ url: held, width: 1400, height: 1000 });
    expect(asked).toEqual([preview.url]);

    settle(load);
    await load.promise.catch(() => undefined);
    await Promise.resolve();

    expect(seen).toEqual([held, preview.url]);
    expect(await requestCardImage("abc")).toMatchObject({ url: preview.url, width: 1400, height: 1000 });
    expect(resolveObjectURL(held)).toBeUndefined();
    unsubscribe();
  });
});

describe("a preview load that throws at once", () => {
  it("still hands the card the preview and releases the held bytes", async () => {
    const seen: string[] = [];
    const unsubscribe = subscribeCardImage("abc", (image) => seen.push(image.url));
    showHeldBytesUntilPreview("abc", new Uint8Array([1, 2, 3]).buffer, "image/png", preview, () => {
      throw new ReferenceError("Image is not defined");
    });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(seen).toHaveLength(2);
    expect(seen[1]).toBe(preview.url);
    expect(resolveObjectURL(seen[0])).toBeUndefined();
    unsubscribe();
  });
});
