import { afterEach, describe, expect, it, vi } from "vitest";
import { addWebFontSheets, loadWebFontsAfterFirstPaint, WEB_FONT_SHEETS } from "./webFonts";

const fontLinks = () => Array.from(document.head.querySelectorAll<HTMLLinkElement>("link[data-web-font]"));

afterEach(() => {
  for (const link of fontLinks()) link.remove();
  vi.restoreAllMocks();
});

describe("web-font sheets", () => {
  it("are added as print sheets, which block nothing, and apply to the screen once each has arrived", () => {
    addWebFontSheets();
    const links = fontLinks();
    expect(links.map((link) => [link.rel, link.getAttribute("href"), link.media])).toEqual(
      WEB_FONT_SHEETS.map((href) => ["stylesheet", href, "print"]),
    );
    links[1].dispatchEvent(new Event("load"));
    expect(links.map((link) => link.media)).toEqual(["print", "all"]);
    // A host that fails leaves its sheet inert: the system's fonts stay, and nothing is said.
    links[0].dispatchEvent(new Event("error"));
    expect(links[0].media).toBe("print");
    expect(document.querySelector("[data-toast-type]")).toBeNull();
  });

  it("wait for the page's load and a painted frame", async () => {
    vi.spyOn(document, "readyState", "get").mockReturnValue("interactive");
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => frames.push(callback));
    loadWebFontsAfterFirstPaint();
    expect(frames).toHaveLength(0);
    window.dispatchEvent(new Event("load"));
    expect(frames).toHaveLength(1);
    frames[0](0);
    expect(fontLinks()).toHaveLength(0);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fontLinks()).toHaveLength(2);
  });
});
