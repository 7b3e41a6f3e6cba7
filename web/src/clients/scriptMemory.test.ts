import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RELEASE_QUIET_MS, releaseScriptMemorySoon } from "./scriptMemory";

describe("releasing the script heap's garbage", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    delete window.__VARDELLE_RELEASE_SCRIPT_MEMORY__;
  });

  it("collects once the page has been quiet, however often it asked before", () => {
    const release = vi.fn();
    window.__VARDELLE_RELEASE_SCRIPT_MEMORY__ = release;
    releaseScriptMemorySoon();
    vi.advanceTimersByTime(RELEASE_QUIET_MS - 1);
    releaseScriptMemorySoon();
    vi.advanceTimersByTime(RELEASE_QUIET_MS - 1);
    expect(release).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(release).toHaveBeenCalledTimes(1);
    releaseScriptMemorySoon();
    vi.advanceTimersByTime(RELEASE_QUIET_MS);
    expect(release).toHaveBeenCalledTimes(2);
  });

  it("does nothing where the web view gives no such call", () => {
    expect(() => releaseScriptMemorySoon()).not.toThrow();
    expect(vi.getTimerCount()).toBe(0);
  });
});
