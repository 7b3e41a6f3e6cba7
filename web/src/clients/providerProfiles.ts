// The provider profiles the backend service holds: listed, created, updated and deleted. Each request
// resolves the backend's base URL anew from the URL its caller passes. A listing also tells whether the
// service found its stored profiles unreadable at start.

import type { DamagedStoreNotice } from "../../../shared/backendProtocol";
import type { ProviderProfile, ProviderProfileInput } from "../lib/providerProfile";
import { backendJsonRequest, resolveBackendBaseUrl } from "./backendConnection";

export type { DamagedStoreNotice };

/** The profile list answer: the profiles, and the notice of a damaged store when the service gave one. */
export interface ProviderProfileList {
  profiles: ProviderProfile[];
  damagedStore: DamagedStoreNotice | null;
}

const PROFILES_PATH = "/api/provider-profiles";

function profilePath(profileId: string): string {
  return `${PROFILES_PATH}/${encodeURIComponent(profileId)}`;
}

function damagedStoreOf(value: unknown): DamagedStoreNotice | null {
  if (typeof value !== "object" || value === null) return null;
  const { keptAs, carriedOver } = value as Record<string, unknown>;
  if (typeof keptAs !== "string" || typeof carriedOver !== "number") return null;
  return { keptAs, carriedOver };
}

export async function readProviderProfiles(configuredUrl: string): Promise<ProviderProfileList> {
  const base = await resolveBackendBaseUrl(configuredUrl);
  const body = await backendJsonRequest<{ profiles?: unknown; damagedStore?: unknown }>(base, PROFILES_PATH, {
    method: "GET",
  });
  return {
    profiles: Array.isArray(body?.profiles) ? (body.profiles as ProviderProfile[]) : [],
    damagedStore: damagedStoreOf(body?.damagedStore),
  };
}

export async function listProviderProfiles(configuredUrl: string): Promise<ProviderProfile[]> {
  return (await readProviderProfiles(configuredUrl)).profiles;
}

export async function createProviderProfile(
  configuredUrl: string,
  input: ProviderProfileInput,
): Promise<ProviderProfile> {
  const base = await resolveBackendBaseUrl(configuredUrl);
  const body = await backendJsonRequest<{ profile: ProviderProfile }>(base, PROFILES_PATH, {
    method: "POST",
    body: JSON.stringify(input),
  });
  return body?.profile;
}

export async function updateProviderProfile(
  configuredUrl: string,
  profileId: string,
  input: ProviderProfileInput,
): Promise<ProviderProfile> {
  const base = await resolveBackendBaseUrl(configuredUrl);
  const body = await backendJsonRequest<{ profile: ProviderProfile }>(base, profilePath(profileId), {
    method: "PUT",
    body: JSON.stringify(input),
  });
  return body?.profile;
}

export async function deleteProviderProfile(configuredUrl: string, profileId: string): Promise<void> {
  const base = await resolveBackendBaseUrl(configuredUrl);
  await backendJsonRequest(base, profilePath(profileId), { method: "DELETE" });
}
