import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ImageCacheSource } from "./imageCache";


interface Stored {
  filePath?: string;
  width?: number;
  height?: number;
}

// A fake native store: records every read and lets a test hold card-image reads open.
function fakeStore(images: Record<string, Stored>) {
  const calls: string[] = [];
  const pending = new Map<string, () => void>();
  let holdCardLoads = false;
  let failGetImage = false;
  const source: ImageCacheSource = {
    async getImage(id) {
      calls.push(`get_image ${id}`);
      if (failGetImage) throw "database error: locked";
      return images[id] ? { ...images[id] } : undefined;
    },
    async readImageDataUrl(filePath) {
      calls.push(`read ${filePath}`);
      return `data:image/png;base64,${filePath}`;
    },
    async loadCardImage(id) {
      calls.push(`load ${id}`);
      if (holdCardLoads) await new Promise<void>((resolve) => pending.set(id, resolve));
      const image = images[id];
      if (!image?.filePath) return undefined;
      if (image.filePath === "broken") throw "io error: gone";
      return {
        id,
        thumbnailDataUrl: `data:image/png;base64,${image.filePath}`,
        width: image.width,
        height: image.height,
        thumbnailVersion: 2,
      };
    },
    async readStoredThumbnail() {
      return undefined;
    },
  };
  return {
    source,
    calls,
    loads: () => calls.filter((c) => c.startsWith("load ")).map((c) => c.slice(5)),
    hold(on: boolean) {
      holdCardLoads = on;
    },
    failSizes(on: boolean) {
      failGetImage = on;
    },
    release(id: string) {
      pending.get(id)?.();
      pending.delete(id);
    },
    releaseAll() {
      for (const id of [...pending.keys()]) this.release(id);
    },
  };
}

async function freshCache(images: Record<string, Stored>) {
  vi.resetModules();
  const cache = await import("./imageCache");
  const store = fakeStore(images);
  cache.setImageCacheSource(store.source);
  return { cache, store };
}

describe("full-image cache", () => {
  it("keeps the eight most recently used images", async () => {
    const { cache } = await freshCache({});
    for (let i = 1; i <= 8; i++) cache.rememberFullImage(`img${i}`, `data:${i}`);
    expect(cache.getCachedFullImage("img1")).toBe("data:1"); // img1 becomes the most recent
    cache.rememberFullImage("img9", "data:9");
    expect(cache.getCachedFullImage("img2")).toBeNull();
    expect(cache.getCachedFullImage("img1")).toBe("data:1");
    expect(cache.getCachedFullImage("img9")).toBe("data:9");
    cache.forgetFullImage("img9");
    expect(cache.getCachedFullImage("img9")).toBeNull();
  });

  it("loads through the native store once and answers null without a record or file", async () => {
    const { cache, store } = await freshCache({ a: { filePath: "/pics/a.png" }, noFile: { filePath: "" } });
    expect(await cache.loadFullImage("a")).toBe("data:image/png;base64,/pics/a.png");
    expect(await cache.loadFullImage("a")).toBe("data:image/png;base64,/pics/a.png");
    expect(await cache.loadFullImage("missing")).toBeNull();
    expect(await cache.loadFullImage("noFile")).toBeNull();
    expect(store.calls).toEqual(["get_image a", "read /pics/a.png", "get_image missing", "get_image noFile"]);
  });

  it("passes a native failure on unchanged", async () => {
    const { cache, store } = await freshCache({ a: { filePath: "/a" } });
    store.failSizes(true);
    await expect(cache.loadFullImage("a")).rejects.toBe("database error: locked");
  });
});

describe("card-image queue", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const flush = async (ms = 0) => {
    await vi.advanceTimersByTimeAsync(ms);
  };

  it("hands an image the page has just stored to its card, taking it off the queue, without reading it back", async () => {
    const { cache, store } = await freshCache({ fresh: { filePath: "/fresh.png" } });
    const card = vi.fn();
    cache.subscribeCardImage("fresh", card);
    expect(await cache.requestCardImage("fresh")).toBeNull(); // queued before the image arrived
    cache.rememberStoredCardImage("fresh", { dataUrl: "blob:preview", width: 1400, height: 1000 });
    expect(card).toHaveBeenCalledWith({ dataUrl: "blob:preview", width: 1400, height: 1000 });
    await flush(5000);
    expect(store.loads()).toEqual([]);
    expect(await cache.requestCardImage("fresh")).toMatchObject({ dataUrl: "blob:preview", width: 1400, height: 1000 });
    expect(store.calls).toEqual([]);
  });

  it("queues an image asked for by two cards once and hands it to both", async () => {
    const { cache, store } = await freshCache({ a: { filePath: "/a" } });
    const first = vi.fn();
    const second = vi.fn();
    cache.subscribeCardImage("a", first);
    cache.subscribeCardImage("a", second);
    expect(await cache.requestCardImage("a")).toBeNull();
    expect(await cache.requestCardImage("a")).toBeNull();
    await flush(249);
    expect(store.loads()).toEqual([]);
    await flush(1);
    expect(store.loads()).toEqual(["a"]);
    const image = { dataUrl: "data:image/png;base64,/a", width: undefined, height: undefined };
    expect(first).toHaveBeenCalledExactlyOnceWith(image);
    expect(second).toHaveBeenCalledExactlyOnceWith(image);
    expect(await cache.requestCardImage("a")).toEqual({ dataUrl: "data:image/png;base64,/a", thumbnailVersion: 2 });
    await flush(1000);
    expect(store.loads()).toEqual(["a"]);
  });

  it("stops calling a listener once it is removed", async () => {
    const { cache } = await freshCache({ a: { filePath: "/a" } });
    const listener = vi.fn();
    const unsubscribe = cache.subscribeCardImage("a", listener);
    unsubscribe();
    await cache.requestCardImage("a");
    await flush(250);
    expect(listener).not.toHaveBeenCalled();
  });

  // Each entry: the sizes of the queued images, then the ids each batch loads.
  it.each([
    ["10 and 1 megapixels", { a: [5000, 2000], b: [1000, 1000] }, [["a"], ["b"]]],
    [
      "four of 3 megapixels",
      { a: [2000, 1500], b: [2000, 1500], c: [2000, 1500], d: [2000, 1500] },
      [["a", "b", "c"], ["d"]],
    ],
    ["no sizes", { a: [], b: [], c: [] }, [["a"], ["b"], ["c"]]],
    ["a zero width", { a: [0, 100], b: [100, 100] }, [["a"], ["b"]]],
    [
      "small images",
      { a: [100, 100], b: [100, 100], c: [100, 100], d: [100, 100], e: [100, 100] },
      [["a", "b", "c", "d"], ["e"]],
    ],
    ["4 megapixels", { a: [2000, 2000], b: [10, 10], c: [10, 10] }, [["a", "b"], ["c"]]],
    ["8 megapixels", { a: [4000, 2000], b: [10, 10] }, [["a"], ["b"]]],
  ])("loads fewer large images per batch: %s", async (_name, sizes, batches) => {
    const images: Record<string, Stored> = {};
    for (const [id, [width, height]] of Object.entries(sizes)) images[id] = { filePath: `/${id}`, width, height };
    const { cache, store } = await freshCache(images);
    store.hold(true);
    cache.queueCardImages(Object.keys(images));
    for (const batch of batches) {
      const before = store.loads().length;
      await flush(250);
      expect(store.loads().slice(before)).toEqual(batch);
      // No further batch starts while loads are in flight.
      await flush(5000);
      expect(store.loads().slice(before)).toEqual(batch);
      store.releaseAll();
      await flush(0);
    }
    await flush(5000);
    expect(store.loads()).toEqual(batches.flat());
  });

  it("uses the idle callback with a 2,000 ms time-out where there is one", async () => {
    const idle = vi.fn((callback: IdleRequestCallback, _options?: IdleRequestOptions) => {
      setTimeout(() => callback({ didTimeout: false, timeRemaining: () => 10 }), 5);
      return 1;
    });
    vi.stubGlobal("requestIdleCallback", idle);
    const { cache, store } = await freshCache({ a: { filePath: "/a" } });
    cache.queueCardImages(["a"]);
    cache.queueCardImages(["a"]);
    expect(idle).toHaveBeenCalledOnce();
    expect(idle.mock.calls[0][1]).toEqual({ timeout: 2000 });
    await flush(5);
    expect(store.loads()).toEqual(["a"]);
  });

  it("leaves the ids queued when their sizes cannot be read, until the next request", async () => {
    const { cache, store } = await freshCache({ a: { filePath: "/a" }, b: { filePath: "/b" } });
    store.failSizes(true);
    cache.queueCardImages(["a"]);
    await flush(250);
    await flush(5000);
    expect(store.loads()).toEqual([]);
    store.failSizes(false);
    cache.queueCardImages(["b"]);
    await flush(250);
    expect(store.loads()).toEqual(["a"]);
    await flush(250);
    expect(store.loads()).toEqual(["a", "b"]);
  });

  it("swallows a failed load and lets the image be asked for again", async () => {
    const images: Record<string, Stored> = { a: { filePath: "broken" }, b: { filePath: "/b" } };
    const { cache, store } = await freshCache(images);
    const listener = vi.fn();
    cache.subscribeCardImage("a", listener);
    cache.queueCardImages(["a", "b"]);
    await flush(250);
    await flush(250);
    expect(store.loads()).toEqual(["a", "b"]);
    expect(listener).not.toHaveBeenCalled();
    images.a = { filePath: "/a" };
    await cache.requestCardImage("a");
    await flush(250);
    expect(listener).toHaveBeenCalledOnce();
  });

  it("keeps the eighty most recently used card images", async () => {
    const images: Record<string, Stored> = {};
    for (let i = 0; i <= 80; i++) images[`i${i}`] = { filePath: `/i${i}`, width: 10, height: 10 };
    const { cache } = await freshCache(images);
    cache.queueCardImages(Object.keys(images));
    await flush(250 * 30);
    expect(await cache.requestCardImage("i0")).toBeNull(); // evicted by the 81st
    expect(await cache.requestCardImage("i1")).not.toBeNull();
    expect(await cache.requestCardImage("i80")).not.toBeNull();
  });

  it("skips an image whose entry arrived meanwhile and empties everything on clear", async () => {
    const { cache, store } = await freshCache({ a: { filePath: "/a" }, b: { filePath: "/b" } });
    cache.queueCardImages(["a"]);
    await flush(250);
    cache.queueCardImages(["a"]); // cached now: not queued again
    await flush(1000);
    expect(store.loads()).toEqual(["a"]);
    cache.rememberFullImage("a", "data:a");
    cache.clearImageCaches();
    expect(cache.getCachedFullImage("a")).toBeNull();
    expect(await cache.requestCardImage("a")).toBeNull();
    await flush(250);
    expect(store.loads()).toEqual(["a", "a"]);
    cache.forgetImage("a");
    expect(await cache.requestCardImage("a")).toBeNull();
  });
});
