import { describe, expect, it, vi } from "vitest";
import { SnapshotStore } from "./snapshotStore";

class Counter extends SnapshotStore<{ count: number; label: string }> {
  constructor() {
    super({ count: 0, label: "" });
  }
  set(change: Partial<{ count: number; label: string }>) {
    this.update(change);
  }
}

describe("a snapshot store", () => {
  it("makes a new snapshot and tells its listeners only when a field changes", () => {
    const store = new Counter();
    const listener = vi.fn();
    const stop = store.subscribe(listener);
    const first = store.snapshot;
    store.set({ count: 0, label: "" });
    expect(store.snapshot).toBe(first);
    expect(listener).not.toHaveBeenCalled();
    store.set({ count: 1 });
    expect(store.snapshot).toEqual({ count: 1, label: "" });
    expect(first).toEqual({ count: 0, label: "" });
    expect(listener).toHaveBeenCalledTimes(1);
    stop();
    store.set({ label: "x" });
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("lets a listener stop listening while the others are told", () => {
    const store = new Counter();
    const calls: string[] = [];
    const stopA = store.subscribe(() => {
      calls.push("a");
      stopA();
    });
    store.subscribe(() => calls.push("b"));
    store.set({ count: 1 });
    store.set({ count: 2 });
    expect(calls).toEqual(["a", "b", "b"]);
  });
});
