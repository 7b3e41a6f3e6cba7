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
        thumbnailUrl: `app://localhost/__preview/${id}`,
        width: image.width,
        height: image.height,
        thumbnailVersion: 3,
      };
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

describe("card-image reads", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("hands an image the page has just stored to its card without reading it back", async () => {
    const { cache, store } = await freshCache({ fresh: { filePath: "/fresh.png" } });
    const card = vi.fn();
    cache.subscribeCardImage("fresh", card);
    const url = "app://localhost/__preview/fresh";
    cache.rememberStoredCardImage("fresh", { url, width: 1400, height: 1000 });
    expect(card).toHaveBeenCalledWith({ url, width: 1400, height: 1000 });
    expect(await cache.requestCardImage("fresh")).toMatchObject({ url, width: 1400, height: 1000 });
    await settle();
    expect(store.calls).toEqual([]);
  });

  /** Subscribes a listener for each id and requests it, as a card entering the document does. */
  function showCards(cache: typeof import("./imageCache"), ids: readonly string[]) {
    const listeners = new Map(ids.map((id) => [id, vi.fn()]));
    const unsubscribe = new Map(ids.map((id) => [id, cache.subscribeCardImage(id, listeners.get(id)!)]));
    for (const id of ids) void cache.requestCardImage(id);
    return { listeners, unsubscribe };
  }

  it("reads an image asked for by two cards once, at once and without idle time, and hands it to both", async () => {
    const idle = vi.fn();
    vi.stubGlobal("requestIdleCallback", idle);
    const { cache, store } = await freshCache({ a: { filePath: "/a" } });
    store.hold(true);
    const first = vi.fn();
    const second = vi.fn();
    cache.subscribeCardImage("a", first);
    cache.subscribeCardImage("a", second);
    expect(await cache.requestCardImage("a")).toBeNull();
    expect(await cache.requestCardImage("a")).toBeNull();
    await settle();
    expect(store.loads()).toEqual(["a"]);
    expect(idle).not.toHaveBeenCalled();
    store.releaseAll();
    await settle();
    const image = { url: "app://localhost/__preview/a", width: undefined, height: undefined };
    expect(first).toHaveBeenCalledExactlyOnceWith(image);
    expect(second).toHaveBeenCalledExactlyOnceWith(image);
    expect(await cache.requestCardImage("a")).toEqual({
      url: "app://localhost/__preview/a",
      thumbnailVersion: 3,
    });
    await settle();
    expect(store.loads()).toEqual(["a"]);
  });

  it("stops calling a listener once it is removed", async () => {
    const { cache } = await freshCache({ a: { filePath: "/a" } });
    const listener = vi.fn();
    const unsubscribe = cache.subscribeCardImage("a", listener);
    unsubscribe();
    await cache.requestCardImage("a");
    await settle();
    expect(listener).not.toHaveBeenCalled();
  });

  it("runs four reads at once, in the order the cards asked, and drops those of cards gone before their turn", async () => {
    const ids = ["a", "b", "c", "d", "e", "f", "g"];
    const { cache, store } = await freshCache(
      Object.fromEntries(ids.map((id) => [id, { filePath: `/${id}` }])),
    );
    store.hold(true);
    const { listeners, unsubscribe } = showCards(cache, ids);
    await settle();
    expect(store.loads()).toEqual(["a", "b", "c", "d"]);
    // Cards e and a leave the document: e's read has not begun and is dropped; a's is under way and ends.
    unsubscribe.get("e")!();
    unsubscribe.get("a")!();
    store.release("b");
    await settle();
    expect(store.loads()).toEqual(["a", "b", "c", "d", "f"]);
    expect(listeners.get("b")).toHaveBeenCalledOnce();
    store.releaseAll();
    await settle();
    store.releaseAll();
    await settle();
    expect(store.loads()).toEqual(["a", "b", "c", "d", "f", "g"]);
    expect(listeners.get("a")).not.toHaveBeenCalled();
    expect(listeners.get("g")).toHaveBeenCalledOnce();
    // The image of the card that left early is read when a card shows it again.
    showCards(cache, ["e"]);
    await settle();
    store.releaseAll();
    await settle();
    expect(store.loads().at(-1)).toBe("e");
  });

  it("reads images queued without a card in their turn", async () => {
    const { cache, store } = await freshCache({ a: { filePath: "/a" }, b: { filePath: "/b" } });
    cache.queueCardImages(["a", "b", "a"]);
    await settle();
    expect(store.loads()).toEqual(["a", "b"]);
    expect(await cache.requestCardImage("b")).toEqual({
      url: "app://localhost/__preview/b",
      thumbnailVersion: 3,
    });
  });

  it("swallows a failed read and lets the image be asked for again", async () => {
    const images: Record<string, Stored> = { a: { filePath: "broken" }, b: { filePath: "/b" } };
    const { cache, store } = await freshCache(images);
    const { listeners } = showCards(cache, ["a", "b"]);
    await settle();
    expect(store.loads()).toEqual(["a", "b"]);
    expect(listeners.get("a")).not.toHaveBeenCalled();
    expect(listeners.get("b")).toHaveBeenCalledOnce();
    images.a = { filePath: "/a" };
    await cache.requestCardImage("a");
    await settle();
    expect(listeners.get("a")).toHaveBeenCalledOnce();
  });

  it("keeps the eighty most recently used card images", async () => {
    const images: Record<string, Stored> = {};
    for (let i = 0; i <= 80; i++) images[`i${i}`] = { filePath: `/i${i}`, width: 10, height: 10 };
    const { cache } = await freshCache(images);
    cache.queueCardImages(Object.keys(images));
    for (let i = 0; i < 30; i++) await settle();
    expect(await cache.requestCardImage("i0")).toBeNull(); // evicted by the 81st
    expect(await cache.requestCardImage("i1")).not.toBeNull();
    expect(await cache.requestCardImage("i80")).not.toBeNull();
  });

  it("skips an image whose entry arrived meanwhile and empties everything on clear", async () => {
    const { cache, store } = await freshCache({ a: { filePath: "/a" }, b: { filePath: "/b" } });
    cache.queueCardImages(["a"]);
    await settle();
    cache.queueCardImages(["a"]); // cached now: not queued again
    await settle();
    expect(store.loads()).toEqual(["a"]);
    cache.rememberFullImage("a", "data:a");
    cache.clearImageCaches();
    expect(cache.getCachedFullImage("a")).toBeNull();
    cache.subscribeCardImage("a", () => {});
    expect(await cache.requestCardImage("a")).toBeNull();
    await settle();
    expect(store.loads()).toEqual(["a", "a"]);
    cache.forgetImage("a");
    expect(await cache.requestCardImage("a")).toBeNull();
  });
});
