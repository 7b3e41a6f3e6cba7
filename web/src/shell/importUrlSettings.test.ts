import { describe, expect, it } from "vitest";
import { defaultSettings, normalizeSettings } from "../lib/records";
import { cleanedAddress, importUrlSettings } from "./importUrlSettings";
import { isLoopbackHttpUrl } from "../lib/loopback";

const current = normalizeSettings({
  ...defaultSettings(),
  enterSubmit: true,
  backendBaseUrl: "http://127.0.0.1:9000",
});
const query = (text: string) => new URLSearchParams(text);
const json = (value: unknown) => encodeURIComponent(JSON.stringify(value));

describe("importUrlSettings", () => {
  it.each([
    ["no keys", "foo=1"],
    ["an empty settings value", "settings="],
    ["an unparsable settings value", "settings=%7Bnot-json"],
    ["a settings object holding null", `settings=${json({ settings: null })}`],
  ])("asks for nothing with %s", (_name, text) => {
    expect(importUrlSettings(current, query(text))).toEqual({});
  });

  it.each([
    ["a blank backendUrl", "backendUrl=%20%20", current],
    [
      "a loopback backendUrl, trimmed",
      "backendUrl=%20http://localhost:8790/%20",
      { ...current, backendBaseUrl: "http://localhost:8790" },
    ],
    [
      "a settings object",
      `settings=${json({ enterSubmit: false, apiMaxRetries: 3 })}`,
      { ...current, enterSubmit: false, apiMaxRetries: 3 },
    ],
    [
      "a wrapped settings object",
      `settings=${json({ settings: { clearInputAfterSubmit: true } })}`,
      { ...current, clearInputAfterSubmit: true },
    ],
    [
      "both keys, backendUrl winning",
      `settings=${json({ backendBaseUrl: "http://127.0.0.1:1" })}&backendUrl=http://127.0.0.2:2`,
      { ...current, backendBaseUrl: "http://127.0.0.2:2" },
    ],
  ])("applies %s", (_name, text, expected) => {
    expect(importUrlSettings(current, query(text))).toEqual(normalizeSettings(expected));
  });

  it.each([
    ["backendUrl on another machine", "backendUrl=http://192.168.1.20:8788"],
    ["backendUrl with https", "backendUrl=https://127.0.0.1:8788"],
    ["backendUrl with a look-alike host", "backendUrl=http://127.0.0.1.evil.example"],
    ["backendUrl with credentials", "backendUrl=http://user:pw@127.0.0.1:8788"],
    ["backendUrl that is no URL", "backendUrl=not%20a%20url"],
    ["an imported remote backendBaseUrl", `settings=${json({ backendBaseUrl: "http://attacker.example" })}`],
  ])("keeps the current backend for %s", (_name, text) => {
    expect(importUrlSettings(current, query(text))).toEqual(current);
  });
});

describe("isLoopbackHttpUrl", () => {
  it.each([
    ["http://127.0.0.1:8788", true],
    ["http://127.5.6.7", true],
    ["http://localhost:8788/", true],
    ["http://LOCALHOST", true],
    ["http://[::1]:8788", true],
    ["http://0.0.0.0:8788", false],
    ["http://10.0.0.1", false],
    ["ftp://127.0.0.1", false],
    ["127.0.0.1:8788", false],
    ["", false],
  ])("%s: %s", (url, expected) => {
    expect(isLoopbackHttpUrl(url)).toBe(expected);
  });
});

describe("cleanedAddress", () => {
  it.each([
    ["/index.html", "?settings=", "", "/index.html"],
    ["/", "?backendUrl=%20%20&foo=1&bar=a%20b", "#top", "/?foo=1&bar=a%20b#top"],
    ["/", "?foo=1&settings=%7B%7D&backendUrl=x", "", "/?foo=1"],
    ["/app/", "?a=1&b", "#x", null],
    ["/", "", "", null],
  ])("%s%s%s becomes %s", (pathname, search, hash, expected) => {
    expect(cleanedAddress({ pathname, search, hash })).toBe(expected);
  });
});
