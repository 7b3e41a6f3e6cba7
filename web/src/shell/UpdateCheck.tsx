import { useEffect, useState } from "react";
import { findNewerRelease, type LatestRelease } from "../engine/releaseCheck";

const DISMISSED_KEY = "version-dismissed";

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
    findNewerRelease().then(
      (release) => {
        if (mounted) setLatestRelease(release);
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
