// Where the SDKs send their requests, from a profile's base URL.
import { trimBaseUrl } from "../../../shared/baseUrl.ts";

/** Base URL without trailing slashes; a bare host gets the OpenAI-style /v1. */
export function openAiBaseUrl(baseUrl: string): string {
  const url = new URL(baseUrl.trim());
  const path = trimBaseUrl(url.pathname);
  return `${url.origin}${path === "" ? "/v1" : path}${url.search}`;
}

/** Splits ".../v1beta" into the base and the API version the Gemini SDK appends itself. */
export function geminiBaseUrl(baseUrl: string): { baseUrl: string; apiVersion: string } {
  const url = new URL(baseUrl.trim());
  const path = trimBaseUrl(url.pathname);
  const version = /\/(v\d+(?:alpha|beta)?\d*)$/.exec(path);
  if (version === null) return { baseUrl: `${url.origin}${path}`, apiVersion: "v1beta" };
  return { baseUrl: `${url.origin}${path.slice(0, version.index)}`, apiVersion: version[1]! };
}
