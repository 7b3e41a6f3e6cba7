// A provider profile as the backend service answers it and as the page sends it, and the copy the settings
// keep of it. The key itself never leaves the backend.

import { defaultProfile, normalizeProfileMode, normalizeProviderType, type SettingsProfile } from "./records";

/** A provider profile as the backend answers it. */
export interface ProviderProfile {
  id: string;
  name: string;
  type: "openai" | "gemini";
  baseUrl: string;
  model: string;
  mode: "normal" | "adb";
  hasApiKey: boolean;
}

/** The JSON body of a profile create or update, keys in this order. apiKey is left out of an update that keeps the stored key. */
export interface ProviderProfileInput {
  name: string;
  type: "openai" | "gemini";
  baseUrl: string;
  model: string;
  mode: "normal" | "adb";
  apiKey?: string;
}

/**
 * The copy of a backend profile kept in the settings: the backend's fields, with the key left out and the
 * rest as a default profile has them. The backend knows no time-out, so the task's is the default one.
 */
export function toSettingsProfile(profile: ProviderProfile): SettingsProfile {
  return {
    ...defaultProfile(),
    id: profile.id,
    name: profile.name,
    type: normalizeProviderType(profile.type),
    baseUrl: profile.baseUrl,
    model: profile.model,
    mode: normalizeProfileMode(profile.mode),
    hasApiKey: Boolean(profile.hasApiKey),
  };
}
