// The detail view's picture loading without its markup: what the cache holds shows at once, the rest
// loads, a late answer for a picture no longer shown is dropped, and a changed record keeps its pictures.
import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  forgetFullImage,
  rememberFullImage,
  setImageCacheSource,
  type ImageCacheSource,
} from "../../store/imageCache";
import type { TaskRecord } from "../../lib/records";
import { useOutputPicture, useReferencePictures } from "./useDetailImages";
import { taskRecord } from "../../test/testTasks";

const held = new Map<string, () => void>();
let hold: Set<string>;

const source: ImageCacheSource = {
  getImage: async (id) => {
    if (hold.has(id)) await new Promise<void>((resolve) => held.set(id, resolve));
    return id.startsWith("missing") ? null : { filePath: `/p/${id}` };
  },
  readImageDataUrl: async (path) => `data:${path}`,
  loadCardImage: async () => null,
};

const ids = ["cached", "slow", "fast", "ref-1", "ref-2", "mask", "missing-1"];
beforeEach(() => {
  hold = new Set();
  held.clear();
  setImageCacheSource(source);
  rememberFullImage("cached", "data:cached");
});
afterEach(() => {
  setImageCacheSource(null);
  for (const id of ids) forgetFullImage(id);
});

describe("useOutputPicture", () => {
  it("shows a cached picture at once and loads the others", async () => {
    const { result, rerender } = renderHook(({ id }) => useOutputPicture(id), {
      initialProps: { id: "cached" },
    });
    expect(result.current).toEqual({ id: "cached", dataUrl: "data:cached" });
    rerender({ id: "fast" });
    expect(result.current).toBeNull();
    await waitFor(() => expect(result.current).toEqual({ id: "fast", dataUrl: "data:/p/fast" }));
    rerender({ id: "missing-1" });
    await act(async () => {});
    expect(result.current).toBeNull();
  });

  it("drops a late answer for a picture no longer shown", async () => {
    hold.add("slow");
    const { result, rerender } = renderHook(({ id }) => useOutputPicture(id), {
      initialProps: { id: "slow" },
    });
    await waitFor(() => expect(held.has("slow")).toBe(true));
    rerender({ id: "cached" });
    await act(async () => held.get("slow")!());
    expect(result.current).toEqual({ id: "cached", dataUrl: "data:cached" });
  });
});

describe("useReferencePictures", () => {
  const task = (change: Partial<TaskRecord>) =>
    taskRecord({ id: "t", inputImageIds: ["ref-1", "ref-2"], maskImageId: "mask", ...change });

  it("loads the references and the mask, and keeps them while a changed record reloads", async () => {
    const first = task({});
    const { result, rerender } = renderHook(({ record }) => useReferencePictures(record), {
      initialProps: { record: first },
    });
    await waitFor(() =>
      expect(result.current).toEqual({
        "ref-1": "data:/p/ref-1",
        "ref-2": "data:/p/ref-2",
        mask: "data:/p/mask",
      }),
    );
    forgetFullImage("ref-1");
    hold.add("ref-1");
    rerender({ record: task({ isFavorite: true, maskImageId: undefined }) });
    expect(result.current).toEqual({ "ref-1": "data:/p/ref-1", "ref-2": "data:/p/ref-2" });
  });
});
