/**
 * Settles at an idle moment of the page, or after `timeoutMs` at the latest; a web view without idle callbacks
 * (this one has none) settles on the next turn of its event loop.
 */
export function idleTurn(timeoutMs: number): Promise<void> {
  return new Promise((resolve) => {
    if (typeof window !== "undefined" && typeof window.requestIdleCallback === "function") {
      window.requestIdleCallback(() => resolve(), { timeout: timeoutMs });
    } else {
      setTimeout(resolve, 0);
    }
  });
}
