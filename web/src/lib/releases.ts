import { compareVersions } from "./compareVersions";
import { APP_VERSION, REPOSITORY_URL } from "./version";

export interface LatestRelease {
  tag: string;
  url: string;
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
