// @vitest-environment node
// A just-stored output's card shows the bytes the page holds until the host's preview is loaded, and the
// object URL of those bytes is released once the preview has taken over, whether or not the preview loads.

import { resolveObjectURL } from "node:buffer";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fetchLinkedImage } from "../clients/generationJobs";
import { storeBackendImage, storeImageBytes } from "../clients/nativeStore";
import { clearImageCaches, requestCardImage, subscribeCardImage } from "../store/imageCache";
import { holdPicture, showHeldUntilPreview, storeOutputImages } from "./runTask";

vi.mock("../clients/nativeStore", async (original) => ({
  ...(await original<typeof import("../clients/nativeStore")>()),
  storeBackendImage: vi.fn(),
  storeImageBytes: vi.fn(),
}));
vi.mock("../clients/generationJobs", async (original) => ({
  ...(await original<typeof import("../clients/generationJobs")>()),
  fetchLinkedImage: vi.fn(),
}));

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

    const picture = holdPicture(bytes, "image/png", (url) => {
      asked.push(url);
      return Promise.resolve();
    });
    // Decoding starts before the store answers.
    expect(asked).toEqual([picture.url]);
    showHeldUntilPreview("abc", picture, preview, (url) => {
      asked.push(url);
      return load.promise;
    });

    // At once: an object URL of exactly the stored bytes, with the record's size.
    expect(seen).toHaveLength(1);
    const held = seen[0];
    expect(held).toBe(picture.url);
    expect(held.startsWith("blob:")).toBe(true);
    const blob = resolveObjectURL(held);
    expect(blob?.type).toBe("image/png");
    expect(new Uint8Array(await blob!.arrayBuffer())).toEqual(new Uint8Array(bytes));
    expect(await requestCardImage("abc")).toMatchObject({ url: held, width: 1400, height: 1000 });
    expect(asked).toEqual([held, preview.url]);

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
    const missing = () => {
      throw new ReferenceError("Image is not defined");
    };
    const picture = holdPicture(new Uint8Array([1, 2, 3]).buffer, "image/png", missing);
    showHeldUntilPreview("abc", picture, preview, missing);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(seen).toHaveLength(2);
    expect(seen[1]).toBe(preview.url);
    expect(resolveObjectURL(seen[0])).toBeUndefined();
    unsubscribe();
  });
});

describe("a linked output", () => {
  const linked = { link: "http://127.0.0.1:8788/api/images/jobs/j/images/0", mediaType: "image/png" };
  const record = { id: "abc", width: 1400, height: 1000 } as never;

  function heldUrls() {
    const urls: string[] = [];
    const create = URL.createObjectURL.bind(URL);
    vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      const url = create(blob);
      urls.push(url);
      return url;
    });
    return urls;
  }
  function cardUrls() {
    const seen: string[] = [];
    const unsubscribe = subscribeCardImage("abc", (image) => seen.push(image.url));
    return { seen, unsubscribe };
  }
  afterEach(() => {
    vi.restoreAllMocks();
    vi.resetAllMocks();
  });

  it("is stored by the host from its link, and the card shows the host's preview at once", async () => {
    const urls = heldUrls();
    vi.mocked(storeBackendImage).mockResolvedValueOnce(record);
    const card = cardUrls();

    expect(await storeOutputImages([linked])).toEqual(["abc"]);

    expect(vi.mocked(storeBackendImage).mock.calls[0].slice(0, 3)).toEqual([
      linked.link,
      "image/png",
      "generated",
    ]);
    // The bytes never came into the page.
    expect(fetchLinkedImage).not.toHaveBeenCalled();
    expect(storeImageBytes).not.toHaveBeenCalled();
    expect(urls).toEqual([]);
    expect(card.seen).toEqual(["app://localhost/__preview/abc"]);
    card.unsubscribe();
  });

  it("is read by the page where the host cannot, and the card shows the held bytes once stored", async () => {
    const urls = heldUrls();
    vi.mocked(storeBackendImage).mockRejectedValueOnce("not an image of this host's backend service: x");
    vi.mocked(fetchLinkedImage).mockResolvedValueOnce({
      bytes: new Uint8Array([1, 2]).buffer,
      mediaType: "image/png",
    });
    vi.mocked(storeImageBytes).mockResolvedValueOnce(record);
    const card = cardUrls();

    expect(await storeOutputImages([linked])).toEqual(["abc"]);

    expect(vi.mocked(fetchLinkedImage).mock.calls[0][0]).toEqual(linked);
    expect(urls).toHaveLength(1);
    expect(card.seen[0]).toBe(urls[0]);
    card.unsubscribe();
  });

  it("releases its held picture when the page's store fails too, and the failure stands", async () => {
    const urls = heldUrls();
    vi.mocked(storeBackendImage).mockRejectedValueOnce("disk full");
    vi.mocked(fetchLinkedImage).mockResolvedValueOnce({
      bytes: new Uint8Array([1, 2]).buffer,
      mediaType: "image/png",
    });
    vi.mocked(storeImageBytes).mockRejectedValueOnce(new Error("disk full"));
    const card = cardUrls();

    await expect(storeOutputImages([linked])).rejects.toThrow("disk full");

    expect(urls).toHaveLength(1);
    expect(resolveObjectURL(urls[0])).toBeUndefined();
    expect(card.seen).toEqual([]);
    card.unsubscribe();
  });

  it("fails with the backend's text when neither the host nor the page can read it", async () => {
    vi.mocked(storeBackendImage).mockRejectedValueOnce("the backend service answered 404: gone");
    vi.mocked(fetchLinkedImage).mockRejectedValueOnce(new Error("没有这张图片"));
    await expect(storeOutputImages([linked])).rejects.toThrow("没有这张图片");
    expect(storeImageBytes).not.toHaveBeenCalled();
  });
});
