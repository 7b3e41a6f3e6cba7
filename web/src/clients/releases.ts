// The code-hosting service's release API: the one request the update badge makes.
import { trimBaseUrl } from "../../../shared/baseUrl";
import { isLoopbackHttpUrl } from "../lib/loopback";
import { REPOSITORY_PATH } from "../lib/version";

declare global {
  interface Window {
    /** Test hook: a loopback stand-in for the release API, set before the page loads. */
    __VARDELLE_RELEASE_API__?: string;
  }
}

const RELEASE_API_BASE = "https://api.github.com";

function releaseApiBase(): string {
  const override = typeof window === "undefined" ? undefined : window.__VARDELLE_RELEASE_API__;
  if (typeof override === "string" && isLoopbackHttpUrl(override)) return trimBaseUrl(override);
  return RELEASE_API_BASE;
}

/** Asks the code-hosting service for the repository's latest release; throws on any failure. */
export async function fetchLatestRelease(): Promise<unknown> {
  const response = await fetch(`${releaseApiBase()}/repos/${REPOSITORY_PATH}/releases/latest`, {
    headers: { Accept: "application/vnd.github.v3+json" },
  });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.json();
}
