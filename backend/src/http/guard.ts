// Only the app's own page (and pages served from this machine) may use the
// service: a web page elsewhere must neither read its answers (Origin, CORS) nor
// reach it through a rebound DNS name (Host).
import type { IncomingHttpHeaders } from "node:http";
import { isLoopbackHost } from "../config.ts";

const APP_ORIGIN = "app://localhost";

/** Host must name this machine's loopback interface and the port the service listens on. */
export function isAllowedHost(hostHeader: string | undefined, port: number): boolean {
  if (hostHeader === undefined) return false;
  const match = /^(\[[0-9a-fA-F:.]+\]|[^:[\]]+):(\d+)$/.exec(hostHeader.trim());
  if (match === null) return false;
  return isLoopbackHost(match[1]!) && Number(match[2]) === port;
}

export function isAllowedOrigin(origin: string): boolean {
  if (origin === APP_ORIGIN) return true;
  let url: URL;
  try {
    url = new URL(origin);
  } catch {
    return false;
  }
  return (
    (url.protocol === "http:" || url.protocol === "https:") &&
    isLoopbackHost(url.hostname) &&
    url.origin === origin
  );
}

/** The CORS headers of an answer to an allowed origin (none without Origin). */
export function corsHeaders(headers: IncomingHttpHeaders): Record<string, string> {
  const origin = headers.origin;
  if (origin === undefined) return {};
  return { "access-control-allow-origin": origin, vary: "Origin" };
}

export function preflightHeaders(headers: IncomingHttpHeaders): Record<string, string> {
  const answer: Record<string, string> = {
    ...corsHeaders(headers),
    "access-control-allow-methods": "GET, POST, PUT, DELETE, OPTIONS",
    "access-control-allow-headers": "content-type",
    "access-control-max-age": "600",
  };
  if (headers["access-control-request-private-network"] === "true") {
    answer["access-control-allow-private-network"] = "true";
  }
  return answer;
}
