// A loopback stand-in for the backend's provider-profile routes, for tests of the settings views. It
// keeps profiles in memory the way the service answers them (keys stay inside: only hasApiKey comes
// back), records every request with its parsed JSON body, and can be told to fail the next request of
// a method with a given status and error body.

import type { ProviderProfile, ProviderProfileInput } from "../lib/providerProfile";
import { startTestBackend, type Answer, type TestBackend } from "./backendTestServer";

export interface ProfileRequest {
  method: string;
  path: string;
  body: unknown;
}

export interface ProfileBackend {
  url: string;
  /** Profiles as the service would answer them. */
  profiles: ProviderProfile[];
  /** The stored keys by profile id (what the service seals), for checking what was sent. */
  keys: Map<string, string>;
  requests: ProfileRequest[];
  seed(profiles: (Partial<ProviderProfile> & { id: string; name: string })[]): void;
  /** The next request with this method is answered with the given answer instead. */
  failNext(method: string, answer: Answer): void;
  /** The next request with this method waits for the returned release before it is answered. */
  holdNext(method: string): () => void;
  reset(): void;
  close(): Promise<void>;
}

const PROFILE_PATH = /^\/api\/provider-profiles(?:\/([^/?]+))?$/;

export async function startProfileBackend(): Promise<ProfileBackend> {
  const state: Omit<ProfileBackend, "url" | "close" | "seed" | "failNext" | "holdNext" | "reset"> = {
    profiles: [],
    keys: new Map(),
    requests: [],
  };
  const failures = new Map<string, Answer[]>();
  const holds = new Map<string, Promise<void>[]>();
  let counter = 0;

  const route = (method: string, path: string, body: unknown): Answer => {
    const queued = failures.get(method)?.shift();
    if (queued) return queued;
    const match = PROFILE_PATH.exec(path);
    if (!match) return { status: 404, json: { error: { message: `Not found: ${method} ${path}` } } };
    const id = match[1] ? decodeURIComponent(match[1]) : null;
    const input = (body ?? {}) as Partial<ProviderProfileInput>;
    const index = id === null ? -1 : state.profiles.findIndex((profile) => profile.id === id);
    if (id === null && method === "GET") return { json: { profiles: state.profiles } };
    if (id === null && method === "POST") {
      if (!input.apiKey) return { status: 400, json: { error: { message: "apiKey is required" } } };
      counter += 1;
      const profile: ProviderProfile = {
        id: `pp-${counter}`,
        name: String(input.name),
        type: input.type === "gemini" ? "gemini" : "openai",
        baseUrl: String(input.baseUrl),
        model: String(input.model),
        mode: input.mode === "adb" ? "adb" : "normal",
        hasApiKey: true,
      };
      state.profiles.push(profile);
      state.keys.set(profile.id, input.apiKey);
      return { status: 201, json: { profile } };
    }
    if (index < 0) return { status: 404, json: { error: { message: `Profile not found: ${id}` } } };
    if (method === "PUT") {
      const previous = state.profiles[index];
      if (input.apiKey !== undefined) state.keys.set(previous.id, input.apiKey);
      const profile: ProviderProfile = {
        ...previous,
        name: String(input.name),
        type: input.type === "gemini" ? "gemini" : "openai",
        baseUrl: String(input.baseUrl),
        model: String(input.model),
        mode: input.mode === "adb" ? "adb" : "normal",
        hasApiKey: state.keys.has(previous.id),
      };
      state.profiles[index] = profile;
      return { json: { profile } };
    }
    if (method === "DELETE") {
      state.profiles.splice(index, 1);
      state.keys.delete(id!);
      return { json: { ok: true } };
    }
    return { status: 405, json: { error: { message: "Method not allowed" } } };
  };

  const server: TestBackend = await startTestBackend(async (request) => {
    const text = request.body.toString("utf8");
    const body = text === "" ? undefined : JSON.parse(text);
    state.requests.push({ method: request.method, path: request.path, body });
    const hold = holds.get(request.method)?.shift();
    if (hold) await hold;
    return route(request.method, request.path, body);
  });

  return Object.assign(state, {
    url: server.url,
    seed(profiles: (Partial<ProviderProfile> & { id: string; name: string })[]) {
      state.profiles = profiles.map((profile) => ({
        type: "openai",
        baseUrl: "https://api.openai.com/v1/",
        model: "gpt-image-2",
        mode: "normal",
        hasApiKey: true,
        ...profile,
      }));
      state.keys = new Map(
        state.profiles.filter((profile) => profile.hasApiKey).map((profile) => [profile.id, "sk-seeded"]),
      );
    },
    failNext(method: string, answer: Answer) {
      failures.set(method, [...(failures.get(method) ?? []), answer]);
    },
    holdNext(method: string) {
      let release: () => void = () => {};
      const held = new Promise<void>((resolve) => (release = resolve));
      holds.set(method, [...(holds.get(method) ?? []), held]);
      return release;
    },
    reset() {
      holds.clear();
      state.profiles = [];
      state.keys = new Map();
      state.requests.length = 0;
      failures.clear();
      counter = 0;
    },
    close: () => server.close(),
  });
}
