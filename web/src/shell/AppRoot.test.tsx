import { act, cleanup, render } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store/appStore";

const started = vi.hoisted(() => ({ calls: 0, addressAtStart: "" }));
vi.mock("./startHydration", () => ({
  startHydration: () => {
    started.calls += 1;
    started.addressAtStart = window.location.pathname + window.location.search + window.location.hash;
  },
}));
vi.mock("./UpdateCheck", () => ({ UpdateCheck: () => null }));

const { AppRoot } = await import("./AppRoot");

afterEach(cleanup);

describe("AppRoot start", () => {
  it("imports the address settings, cleans the address, then starts the hydration once under strict mode", async () => {
    const settings = encodeURIComponent(JSON.stringify({ settings: { enterSubmit: true } }));
    window.history.replaceState(
      null,
      "",
      `/?keep=1&settings=${settings}&backendUrl=http://127.0.0.1:9100/#panel`,
    );
    const historyLength = window.history.length;

    await act(async () => {
      render(
        <StrictMode>
          <AppRoot />
        </StrictMode>,
      );
    });

    expect(started.calls).toBe(1);
    expect(started.addressAtStart).toBe("/?keep=1#panel");
    expect(window.history.length).toBe(historyLength);
    const current = useAppStore.getState().settings;
    expect(current.enterSubmit).toBe(true);
    expect(current.backendBaseUrl).toBe("http://127.0.0.1:9100");
    expect(document.querySelector("header[data-no-drag-select] h1")?.textContent).toBe("Vardelle");
    expect(document.querySelector("main[data-drag-select-surface]")).not.toBeNull();

    // The image drag guard is in place once the root has started.
    const img = document.body.appendChild(document.createElement("img"));
    const drag = new Event("dragstart", { bubbles: true, cancelable: true });
    img.dispatchEvent(drag);
    expect(drag.defaultPrevented).toBe(true);
    const div = document.body.appendChild(document.createElement("div"));
    const otherDrag = new Event("dragstart", { bubbles: true, cancelable: true });
    div.dispatchEvent(otherDrag);
    expect(otherDrag.defaultPrevented).toBe(false);
  });
});
