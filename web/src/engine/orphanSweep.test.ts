// The sweep waits for a page the user has left alone: a scroll or a key press puts it off.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const getImagePage = vi.fn(async () => ({ images: [] as { id: string; createdAt: number }[], next: null }));
const getTaskPage = vi.fn(async () => ({ tasks: [], next: null }));
vi.mock("../clients/nativeStore", () => ({
  getImagePage,
  getTaskPage,
  getTasks: vi.fn(async () => []),
  deleteImage: vi.fn(async () => undefined),
}));

const { scheduleOrphanSweep, SWEEP_QUIET_MS } = await import("./orphanSweep");

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date", "performance"] });
  getImagePage.mockClear();
  // No idle callback here: the sweep's idle moment is a short timer.
  vi.stubGlobal("requestIdleCallback", undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("when the orphan sweep runs", () => {
  it("runs at the first idle moment of a page nobody uses", async () => {
    scheduleOrphanSweep();
    await vi.advanceTimersByTimeAsync(1_500);
    expect(getImagePage).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a scroll", () => window.dispatchEvent(new Event("scroll"))],
    ["a wheel turn", () => window.dispatchEvent(new WheelEvent("wheel"))],
    ["a key press", () => document.body.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true }))],
    ["a pointer moved", () => document.body.dispatchEvent(new Event("pointermove", { bubbles: true }))],
  ])("waits while %s keeps the page in use, and runs once it has been quiet", async (_, use) => {
    scheduleOrphanSweep();
    // Used every half second for five seconds: never quiet for long enough.
    for (let step = 0; step < 10; step++) {
      use();
      await vi.advanceTimersByTimeAsync(500);
    }
    expect(getImagePage).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(SWEEP_QUIET_MS - 500 - 1);
    expect(getImagePage).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1_500 + 1);
    expect(getImagePage).toHaveBeenCalledTimes(1);
  });
});

describe("the page's activity before the sweep is scheduled", () => {
  it("counts a scroll made while the history still loads", async () => {
    vi.resetModules();
    const fresh = await import("./orphanSweep");
    // The start-up load starts watching at once; the user scrolls while the list arrives.
    fresh.watchPageActivity();
    window.dispatchEvent(new Event("scroll"));
    fresh.scheduleOrphanSweep();
    await vi.advanceTimersByTimeAsync(1_500);
    expect(getImagePage).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1_500 + fresh.SWEEP_QUIET_MS);
    expect(getImagePage).toHaveBeenCalledTimes(1);
  });
});
