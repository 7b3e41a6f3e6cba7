import { act, cleanup, fireEvent, render, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DropOverlay } from "../components/composer/DropOverlay";
import { initialAppState, useAppStore } from "../store/appStore";
import { dataTransfer, dragFilesIn } from "../test/dragDrop";
import { FakeNativeStore, installFakeBridge } from "../test/fakeNativeStore";
import { pasteInto } from "../test/clipboard";
import { usePageImageIntake } from "./usePageImageIntake";

vi.mock("../lib/canvasImage", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../lib/canvasImage")>();
  const { decodeLikeTheWebView } = await import("../test/imageDecoding");
  return {
    ...actual,
    loadImageElement: (src: string) => decodeLikeTheWebView(src, actual.CanvasTexts.loadFailed),
  };
});

// A one-pixel PNG, so that every file stores as a distinct real image.
const PNG = Uint8Array.from(
  atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII="),
  (c) => c.charCodeAt(0),
);

function png(name: string): File {
  return new File([PNG, new TextEncoder().encode(name)], `${name}.png`, { type: "image/png" });
}

function Page() {
  const visible = usePageImageIntake();
  const count = useAppStore((state) => state.inputImages.length);
  return <DropOverlay visible={visible} full={count >= 16} referenceLimit={16} />;
}

let fake: FakeNativeStore;
let uninstall: () => void;

beforeEach(() => {
  useAppStore.setState(initialAppState());
  fake = new FakeNativeStore();
  uninstall = installFakeBridge(fake);
});

afterEach(() => {
  cleanup();
  uninstall();
});

function references(count: number) {
  return Array.from({ length: count }, (_, i) => ({ id: `have-${i}`, dataUrl: "data:image/png;base64,x" }));
}

const overlay = () => document.querySelector("[data-drop-overlay]")?.textContent ?? null;

describe("page-wide image intake", () => {
  it("shows the overlay while files are over the page and hides it when they leave", () => {
    render(<Page />);
    act(() => {
      dragFilesIn([png("a")]);
      fireEvent.dragEnter(document.body, { dataTransfer: dataTransfer({ files: [png("a")] }) });
    });
    expect(overlay()).toContain("释放以添加参考图");
    expect(overlay()).toContain("支持 JPG、PNG、WebP 等格式");
    act(() => {
      fireEvent.dragLeave(document.body);
    });
    expect(overlay()).not.toBeNull();
    act(() => {
      fireEvent.dragLeave(document.body);
    });
    expect(overlay()).toBeNull();
  });

  it("shows the red overlay with a full strip", () => {
    useAppStore.setState({ inputImages: references(16) });
    render(<Page />);
    act(() => {
      dragFilesIn([png("a")]);
    });
    expect(overlay()).toContain("已达上限 16 张");
    expect(overlay()).toContain("请先移除部分参考图后再添加");
  });

  it("a drag of text shows no overlay and its drop does nothing", () => {
    render(<Page />);
    const transfer = dataTransfer({ data: { "text/plain": "words" } });
    let notPrevented = true;
    act(() => {
      fireEvent.dragEnter(document.body, { dataTransfer: transfer });
      notPrevented = fireEvent.drop(document.body, { dataTransfer: transfer });
    });
    expect(overlay()).toBeNull();
    expect(notPrevented).toBe(false);
    expect(fake.callsOf("store_image_bytes")).toHaveLength(0);
  });

  it("with 14 of 16, a drop of 5 images adds 2, reports 3 dropped and skips a PDF", async () => {
    useAppStore.setState({ inputImages: references(14) });
    render(<Page />);
    const files = [
      png("a"),
      new File(["%PDF"], "x.pdf", { type: "application/pdf" }),
      png("b"),
      png("c"),
      png("d"),
      png("e"),
    ];
    const transfer = dragFilesIn(files);
    act(() => {
      fireEvent.drop(document.body, { dataTransfer: transfer });
    });
    expect(overlay()).toBeNull();
    await waitFor(() => expect(useAppStore.getState().toast?.message).toBe("已达上限 16 张，3 张图片被丢弃"));
    expect(useAppStore.getState().inputImages).toHaveLength(16);
  });

  it("with 16 of 16, a drop adds nothing and says so", async () => {
    useAppStore.setState({ inputImages: references(16) });
    render(<Page />);
    act(() => {
      fireEvent.drop(document.body, { dataTransfer: dataTransfer({ files: [png("a")] }) });
    });
    await waitFor(() =>
      expect(useAppStore.getState().toast?.message).toBe("参考图数量已达上限（16 张），无法继续添加"),
    );
    expect(fake.callsOf("store_image_bytes")).toHaveLength(0);
  });

  it("a pasted image becomes a reference and the paste inserts nothing; a text paste is left alone", async () => {
    render(<Page />);
    const field = document.createElement("div");
    document.body.appendChild(field);
    let notPrevented = true;
    act(() => {
      notPrevented = pasteInto(field, "caption", [{ type: "image/png", file: png("p") }]);
    });
    expect(notPrevented).toBe(false);
    await waitFor(() => expect(useAppStore.getState().inputImages).toHaveLength(1));
    expect(pasteInto(field, "just text")).toBe(true);
    field.remove();
  });
});
