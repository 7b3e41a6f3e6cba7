import { useEffect, useState } from "react";
import { compareVersions } from "./compareVersions";
import { isLoopbackHttpUrl } from "./loopback";
import { APP_VERSION, REPOSITORY_PATH, REPOSITORY_URL } from "./version";

declare global {
  interface Window {
    /** Test hook: a loopback stand-in for the release API, set before the page loads. */
    __VARDELLE_RELEASE_API__?: string;
  }
}

const RELEASE_API_BASE = "https://api.github.com";
const DISMISSED_KEY = "version-dismissed";

export interface LatestRelease {
  tag: string;
  url: string;
}

function releaseApiBase(): string {
  const override = typeof window === "undefined" ? undefined : window.__VARDELLE_RELEASE_API__;
  if (typeof override === "string" && isLoopbackHttpUrl(override)) return override.replace(/\/+$/, "");
  return RELEASE_API_BASE;
}

/** The latest published release when it is newer than the running program, else null. */
export function newerRelease(body: unknown, runningVersion: string = APP_VERSION): LatestRelease | null {
  const record = body !== null && typeof body === "object" ? (body as Record<string, unknown>) : {};
  const tag = typeof record.tag_name === "string" ? record.tag_name : "";
  const version = tag.replace(/^v/, "");
  if (version === "" || compareVersions(version, runningVersion) <= 0) return null;
  const url =
    typeof record.html_url === "string" && record.html_url
      ? record.html_url
      : `${REPOSITORY_URL}/releases/latest`;
  return { tag, url };
}

/** Asks the code-hosting service for the repository's latest release; throws on any failure. */
export async function fetchLatestRelease(): Promise<unknown> {
  const response = await fetch(`${releaseApiBase()}/repos/${REPOSITORY_PATH}/releases/latest`, {
    headers: { Accept: "application/vnd.github.v3+json" },
  });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.json();
}

function readDismissed(): boolean {
  try {
    return sessionStorage.getItem(DISMISSED_KEY) === "true";
  } catch {
    return false;
  }
}

/** The "新" badge at the title's corner, shown when a newer release exists and was not dismissed. */
export function UpdateCheck() {
  const [latestRelease, setLatestRelease] = useState<LatestRelease | null>(null);
  const [dismissed, setDismissed] = useState(readDismissed);

  useEffect(() => {
    let mounted = true;
    fetchLatestRelease().then(
      (body) => {
        if (mounted) setLatestRelease(newerRelease(body));
      },
      () => {
        // No badge, no message, no retry: the next page load asks again.
      },
    );
    return () => {
      mounted = false;
    };
  }, []);

  if (!latestRelease || dismissed) return null;
  const dismiss = () => {
    setDismissed(true);
    try {
      sessionStorage.setItem(DISMISSED_KEY, "true");
    } catch {
      // Without session storage the badge stays hidden for this page only.
    }
  };
  return (
    <a
      href={latestRelease.url}
      target="_blank"
      rel="noopener noreferrer"
      title={`新版本 ${latestRelease.tag}`}
      onClick={dismiss}
      data-update-badge
      className="animate-fade-in absolute -right-5 -top-1 rounded-md bg-red-500 px-1 py-px text-[10px] font-bold leading-tight text-white shadow-sm"
    >
      新
    </a>
  );
}
