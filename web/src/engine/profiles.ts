// Which provider profile a task belongs to, and the settings a request is sent with.

import {
  normalizeSettings,
  type SettingsProfile,
  type SettingsRecord,
  type TaskRecord,
} from "../lib/records";

/** The listed profile with that id; nothing for an empty id or one that is not listed. */
export function findProfileById(settings: unknown, id: string | null | undefined): SettingsProfile | null {
  if (!id) return null;
  return normalizeSettings(settings).profiles.find((profile) => profile.id === id) ?? null;
}

/**
 * The profile a task belongs to. Tasks made here always carry apiProfileId; the name, model and
 * single-candidate rules serve tasks stored without one.
 */
export function resolveTaskProfile(
  settings: unknown,
  task: Pick<Partial<TaskRecord>, "apiProfileId" | "apiProvider" | "apiProfileName" | "apiModel">,
): SettingsProfile | null {
  const { profiles } = normalizeSettings(settings);
  if (task.apiProfileId) {
    const profile = profiles.find((candidate) => candidate.id === task.apiProfileId);
    if (!profile) return null;
    return !task.apiProvider || profile.provider === task.apiProvider ? profile : null;
  }
  if (!task.apiProvider) return null;
  const candidates = profiles.filter((profile) => profile.provider === task.apiProvider);
  if (candidates.length === 0) return null;
  if (task.apiProfileName) {
    const named = candidates.find((profile) => profile.name === task.apiProfileName);
    if (named) return named;
  }
  if (task.apiModel) {
    const sameModel = candidates.filter((profile) => profile.model === task.apiModel);
    if (sameModel.length === 1) return sameModel[0];
  }
  return candidates.length === 1 ? candidates[0] : null;
}

/** The settings with that profile made active (its URL, model and time-out mirrored into them). */
export function settingsWithProfile(settings: unknown, profile: SettingsProfile): SettingsRecord {
  const normalized = normalizeSettings(settings);
  return normalizeSettings({
    ...normalized,
    baseUrl: profile.baseUrl,
    model: profile.model,
    timeout: profile.timeout,
    profiles: normalized.profiles.map((listed) => (listed.id === profile.id ? profile : listed)),
    activeProfileId: profile.id,
  });
}
