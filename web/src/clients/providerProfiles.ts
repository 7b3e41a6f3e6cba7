// The provider profiles the backend service holds: listed, created, updated and deleted. Each request
// resolves the backend's base URL anew from the URL its caller passes.

import type { ProviderProfile, ProviderProfileInput } from "../lib/providerProfile";
import { backendJsonRequest, resolveBackendBaseUrl } from "./backendConnection";

const PROFILES_PATH = "/api/provider-profiles";

function profilePath(profileId: string): string {
  return `${PROFILES_PATH}/${encodeURIComponent(profileId)}`;
}

export async function listProviderProfiles(configuredUrl: string): Promise<ProviderProfile[]> {
  const base = await resolveBackendBaseUrl(configuredUrl);
  const body = await backendJsonRequest<{ profiles?: unknown }>(base, PROFILES_PATH, { method: "GET" });
  return Array.isArray(body?.profiles) ? (body.profiles as ProviderProfile[]) : [];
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
