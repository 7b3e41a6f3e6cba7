// Where the SDKs send their requests, from a profile's base URL.
import { trimBaseUrl } from "../../../shared/baseUrl.ts";

/** Base URL without trailing slashes; a bare host gets the OpenAI-style /v1. */
export function openAiBaseUrl(baseUrl: string): string {
  const url = new URL(baseUrl.trim());
  const path = trimBaseUrl(url.pathname);
  return `${url.origin}${path === "" ? "/v1" : path}${url.search}`;
}

/**
 * The base the Gemini SDK appends its API version to, and that version. Image
 * output (responseModalities, imageConfig) is a v1beta feature, so every
 * profile speaks v1beta: a version that ends the profile's URL is replaced.
 */
export function geminiBaseUrl(baseUrl: string): { baseUrl: string; apiVersion: string } {
  const url = new URL(baseUrl.trim());
  const path = trimBaseUrl(url.pathname);
  const version = /\/v\d+(?:alpha|beta)?\d*$/.exec(path);
  const base = version === null ? path : path.slice(0, version.index);
  return { baseUrl: `${url.origin}${base}`, apiVersion: "v1beta" };
}
