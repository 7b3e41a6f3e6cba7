// The settings model: normalisers, the active-profile lookup, the submit check and the provider presets.
// They live with the records in records.ts; this module names the settings part on its own.
export {
  normalizeSettings,
  normalizeProfile,
  normalizeProviderType,
  normalizeProfileMode,
  normalizeMaxRetries,
  getActiveProfile,
  checkProfileForSubmit,
  presetBaseUrlFor,
  presetLabelFor,
  adbModelName,
  defaultSettings,
  defaultProfile,
  defaultParams,
  GenerationDefaults,
  ProviderPresets,
  PROFILE_CHECK_TEXTS,
} from "./records";
export type { SettingsRecord, SettingsProfile, ProviderPreset, ProviderType, ProfileMode } from "./records";
