import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store/appStore";
import { HeaderBar } from "./HeaderBar";

function answerWith(body: unknown, status = 200) {
  const fetchMock = vi.fn(
    async (_url: string, _init?: RequestInit) => new Response(JSON.stringify(body), { status }),
  );
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

async function renderHeader() {
  await act(async () => {
    render(<HeaderBar />);
  });
}

describe("HeaderBar", () => {
  beforeEach(() => sessionStorage.clear());
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
    vi.useRealTimers();
    act(() => useAppStore.setState({ showSettings: false }));
  });

  it("links the title to the repository and opens the settings without a tooltip afterwards", async () => {
    answerWith({}, 404);
    await renderHeader();
    const link = screen.getByRole("link", { name: "Vardelle" });
    expect(link.getAttribute("href")).toBe("https://github.com/Quillory/vardelle");
    expect(link.getAttribute("rel")).toBe("noopener noreferrer");
    vi.useFakeTimers();
    const button = screen.getByRole("button", { name: "设置" });
    fireEvent.click(button);
    act(() => vi.advanceTimersByTime(500));
    expect(useAppStore.getState().showSettings).toBe(true);
    expect(document.querySelector('[role="tooltip"]')).toBeNull();
  });

  it("asks once for the latest release and shows the badge for a newer one until dismissed", async () => {
    const fetchMock = answerWith({
      tag_name: "v0.5.0",
      html_url: "https://github.com/Quillory/vardelle/releases/tag/v0.5.0",
    });
    await renderHeader();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(fetchMock.mock.calls[0]).toEqual([
      "https://api.github.com/repos/Quillory/vardelle/releases/latest",
      { headers: { Accept: "application/vnd.github.v3+json" } },
    ]);
    const badge = screen.getByTitle("新版本 v0.5.0");
    expect(badge.getAttribute("href")).toBe("https://github.com/Quillory/vardelle/releases/tag/v0.5.0");
    fireEvent.click(badge);
    expect(screen.queryByTitle("新版本 v0.5.0")).toBeNull();
    expect(sessionStorage.getItem("version-dismissed")).toBe("true");

    cleanup();
    await renderHeader();
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(screen.queryByText("新")).toBeNull();
  });

  it("shows nothing for the running version or a failed check", async () => {
    answerWith({ tag_name: "v0.4.13" });
    await renderHeader();
    expect(screen.queryByText("新")).toBeNull();
    cleanup();
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => Promise.reject(new TypeError("offline"))),
    );
    await renderHeader();
    expect(screen.queryByText("新")).toBeNull();
  });

  it("ignores a release-API override that is not on loopback", async () => {
    const fetchMock = answerWith({});
    window.__VARDELLE_RELEASE_API__ = "https://attacker.example";
    try {
      await renderHeader();
    } finally {
      delete window.__VARDELLE_RELEASE_API__;
    }
    expect(String(fetchMock.mock.calls[0][0])).toMatch(/^https:\/\/api\.github\.com\//);
  });
});
