import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { InputImage, MaskDraft } from "../lib/records";
import { useMaskPreview } from "./useMaskPreview";

const canvas = vi.hoisted(() => ({
  renderMaskPreview: vi.fn<(image: string, mask: string) => Promise<string>>(),
}));
vi.mock("../lib/canvasImage", () => canvas);

afterEach(() => {
  cleanup();
  canvas.renderMaskPreview.mockReset();
});

function deferred() {
  let resolve!: (value: string) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<string>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const target: InputImage = { id: "t", dataUrl: "data:image/png;base64,t" };
const draft = (mask: string): MaskDraft => ({ targetImageId: "t", maskDataUrl: mask, updatedAt: 1 });

describe("useMaskPreview", () => {
  it("drops a preview that finishes after a newer change started", async () => {
    const first = deferred();
    const second = deferred();
    canvas.renderMaskPreview.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const drafts = { m1: draft("m1"), m2: draft("m2") };
    const { result, rerender } = renderHook(
      ({ mask }: { mask: "m1" | "m2" }) => useMaskPreview(drafts[mask], target),
      {
        initialProps: { mask: "m1" as "m1" | "m2" },
      },
    );
    rerender({ mask: "m2" });
    await act(async () => second.resolve("preview-2"));
    await act(async () => first.resolve("preview-1"));
    expect(result.current).toBe("preview-2");
    expect(canvas.renderMaskPreview).toHaveBeenLastCalledWith(target.dataUrl, "m2");
  });

  it("is empty after a failure and without a mask or a target", async () => {
    const failing = deferred();
    canvas.renderMaskPreview.mockReturnValueOnce(Promise.resolve("ok")).mockReturnValueOnce(failing.promise);
    const { result, rerender } = renderHook(
      ({ mask, image }: { mask: MaskDraft | null; image: InputImage | undefined }) =>
        useMaskPreview(mask, image),
      { initialProps: { mask: draft("m1") as MaskDraft | null, image: target as InputImage | undefined } },
    );
    await act(async () => {});
    expect(result.current).toBe("ok");
    rerender({ mask: draft("m2"), image: target });
    await act(async () => failing.reject(new Error("decode")));
    expect(result.current).toBe("");
    rerender({ mask: null, image: target });
    expect(result.current).toBe("");
    rerender({ mask: draft("m3"), image: undefined });
    expect(result.current).toBe("");
    expect(canvas.renderMaskPreview).toHaveBeenCalledTimes(2);
  });
});
