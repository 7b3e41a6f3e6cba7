// The one rule for a base URL that paths are appended to ("http://127.0.0.1:8788" + "/api/...").

/** Trims white space, then removes every trailing "/" (null and undefined count as the empty text). */
export function trimBaseUrl(url: unknown): string {
  return String(url ?? "")
    .trim()
    .replace(/\/+$/, "");
}
