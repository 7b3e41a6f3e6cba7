// Asking the web view to collect the script heap's garbage once the page has let go of much (a scroll through the
// history that rested, the task list's load). The heap collects as the page allocates, not while it sits idle,
// so without this what a long scroll left behind would stay in memory until the page next did something. The
// host's web process gives the page the call; elsewhere (a plain browser, the tests) there is none and this
// does nothing.

declare global {
  interface Window {
    /** Collects the script heap's garbage now; given by the host's web process. */
    __VARDELLE_RELEASE_SCRIPT_MEMORY__?: () => void;
  }
}

/** How long the page stays quiet after the last ask before the garbage is collected, in ms. */
export const RELEASE_QUIET_MS = 500;

let timer: ReturnType<typeof setTimeout> | null = null;

/** Collects the garbage once the page has not asked again for `RELEASE_QUIET_MS`. */
export function releaseScriptMemorySoon(): void {
  if (typeof window === "undefined" || typeof window.__VARDELLE_RELEASE_SCRIPT_MEMORY__ !== "function")
    return;
  if (timer !== null) clearTimeout(timer);
  timer = setTimeout(() => {
    timer = null;
    window.__VARDELLE_RELEASE_SCRIPT_MEMORY__?.();
  }, RELEASE_QUIET_MS);
}
