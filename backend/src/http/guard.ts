// Only the app's own page may use the service. The service holds API keys, so
// every request carries the secret the host made for this run (any local
// process, of any user, can reach a loopback port); the app's origin alone
// gets CORS answers, so no other web page reads them; and Host must name this
// machine, so no rebound DNS name reaches the service.
import crypto from "node:crypto";
import type { IncomingHttpHeaders } from "node:http";
import { BACKEND_TOKEN_HEADER } from "../../../shared/backendProtocol.ts";
import { isLoopbackHost } from "../config.ts";

export const APP_ORIGIN = "app://localhost";

/** Host must name this machine's loopback interface and the port the service listens on. */
export function isAllowedHost(hostHeader: string | undefined, port: number): boolean {
  if (hostHeader === undefined) return false;
  const match = /^(\[[0-9a-fA-F:.]+\]|[^:[\]]+):(\d+)$/.exec(hostHeader.trim());
  if (match === null) return false;
  return isLoopbackHost(match[1]!) && Number(match[2]) === port;
}

export function isAllowedOrigin(origin: string): boolean {
  return origin === APP_ORIGIN;
}

/** Whether the request carries the run's token; compared in constant time. */
export function hasToken(headers: IncomingHttpHeaders, token: string): boolean {
  const sent = headers[BACKEND_TOKEN_HEADER];
  if (typeof sent !== "string") return false;
  const expected = Buffer.from(token, "utf8");
  const given = Buffer.from(sent, "utf8");
  return given.length === expected.length && crypto.timingSafeEqual(given, expected);
}

/** The CORS headers of an answer: only the app's own origin gets any. */
export function corsHeaders(headers: IncomingHttpHeaders): Record<string, string> {
  if (headers.origin !== APP_ORIGIN) return {};
  return { "access-control-allow-origin": APP_ORIGIN, vary: "Origin" };
}

export function preflightHeaders(headers: IncomingHttpHeaders): Record<string, string> {
  const answer: Record<string, string> = {
    ...corsHeaders(headers),
    "access-control-allow-methods": "GET, POST, PUT, DELETE, OPTIONS",
    "access-control-allow-headers": `content-type, ${BACKEND_TOKEN_HEADER}`,
    "access-control-max-age": "600",
  };
  if (headers["access-control-request-private-network"] === "true") {
    answer["access-control-allow-private-network"] = "true";
  }
  return answer;
}
