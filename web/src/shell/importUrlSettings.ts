import { normalizeSettings, type SettingsRecord } from "../lib/records";
import { isLoopbackHttpUrl } from "../lib/loopback";

/** The page-address query keys that carry settings; both leave the address at start. */
export const URL_SETTINGS_KEYS = ["settings", "backendUrl"] as const;

function parseImported(raw: string | null): unknown {
  if (raw === null || raw === "") return undefined;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return undefined;
  }
  if (parsed !== null && typeof parsed === "object" && "settings" in parsed) {
    const inner = (parsed as { settings: unknown }).settings;
    return inner === null ? undefined : inner;
  }
  return parsed;
}

// The settings panel sends the API keys the user types to the backend URL, so a link may only point it
// at a backend on this machine: a backend URL elsewhere is dropped from an import.
function withoutRemoteBackend(imported: unknown): unknown {
  if (imported === null || typeof imported !== "object" || Array.isArray(imported)) return imported;
  const url = (imported as { backendBaseUrl?: unknown }).backendBaseUrl;
  if (typeof url !== "string" || url.trim() === "" || isLoopbackHttpUrl(url.trim())) return imported;
  const { backendBaseUrl: _dropped, ...rest } = imported as Record<string, unknown>;
  return rest;
}

/**
 * The settings that the page address asks for: `normalizeSettings` of the current settings with the
 * query's "settings" JSON laid over them and its "backendUrl" as the backend base URL, or an empty
 * object when the address asks for nothing.
 */
export function importUrlSettings(
  current: unknown,
  query: URLSearchParams,
): SettingsRecord | Record<string, never> {
  const imported = withoutRemoteBackend(parseImported(query.get("settings")));
  const backendUrl = query.get("backendUrl");
  if (imported === undefined && backendUrl === null) return {};
  const base =
    imported === undefined
      ? normalizeSettings(current)
      : normalizeSettings({ ...normalizeSettings(current), ...(imported as object) });
  const trimmed = backendUrl?.trim() ?? "";
  if (trimmed !== "" && isLoopbackHttpUrl(trimmed)) {
    return normalizeSettings({ ...base, backendBaseUrl: trimmed });
  }
  return normalizeSettings(base);
}

/**
 * The address without the settings keys (path, then "?" and the other query pieces as written, then the
 * fragment), or null when the query holds neither key.
 */
export function cleanedAddress(location: { pathname: string; search: string; hash: string }): string | null {
  const pieces = location.search
    .replace(/^\?/, "")
    .split("&")
    .filter((piece) => piece !== "");
  const isSettingsKey = (piece: string) => {
    const rawKey = piece.split("=", 1)[0];
    let key: string;
    try {
      key = decodeURIComponent(rawKey.replace(/\+/g, " "));
    } catch {
      key = rawKey;
    }
    return (URL_SETTINGS_KEYS as readonly string[]).includes(key);
  };
  if (!pieces.some(isSettingsKey)) return null;
  const rest = pieces.filter((piece) => !isSettingsKey(piece)).join("&");
  return location.pathname + (rest ? `?${rest}` : "") + location.hash;
}
