// jsdom's FileReader only reads jsdom's own Blob, while the runtime's fetch answers with another Blob class.
// This stand-in answers data URLs with the page's Blob, as a browser would.
import { vi } from "vitest";

const DATA_URL = /^data:([^;,]*)(;base64)?,(.*)$/s;

/** Makes `fetch` read data URLs into the page's own Blob class; `vi.unstubAllGlobals` removes it. */
export function stubDataUrlFetch(): void {
  vi.stubGlobal("fetch", async (input: string | URL) => {
    const match = DATA_URL.exec(String(input));
    if (!match) throw new TypeError(`Failed to fetch ${String(input).slice(0, 40)}`);
    const bytes = match[2]
      ? Uint8Array.from(atob(match[3]), (c) => c.charCodeAt(0))
      : decodeURIComponent(match[3]);
    const blob = new Blob([bytes], { type: match[1] });
    return { ok: true, status: 200, blob: async () => blob };
  });
}
