// Saving the settings and the application state through put_settings, and laying the stored values
// back over the store at start-up.

import {
  defaultParams,
  normalizeSettings,
  type AppStateRecord,
  type GenerationParams,
  type InputImage,
  type SettingsRecord,
} from "../lib/records";
import { generationParamsOf, parseTaskParams } from "../lib/storedTask";
import { isPlainObject } from "../../../shared/plainObject";

/** The fields of the store that the saved application state is built from and merged into. */
export interface PersistedFields {
  settings: SettingsRecord;
  params: GenerationParams;
  prompt: string;
  inputImages: InputImage[];
  dismissedCodexCliPrompts: string[];
  supportPromptDismissed: boolean;
  supportPromptOpen: boolean;
  supportPromptSkippedForImportedData: boolean;
}

export const SAVE_DELAY_MS = 50;
const MAX_INPUT_IMAGES = 16;

/** The application state to save; reference images are kept as ids only. */
export function buildAppState(state: PersistedFields): AppStateRecord {
  const settings = normalizeSettings(state.settings);
  return {
    settings,
    params: state.params,
    ...(settings.persistInputOnRestart
      ? {
          prompt: state.prompt,
          inputImages: state.inputImages.map((image) => ({ id: image.id, dataUrl: "" })),
        }
      : {}),
    dismissedCodexCliPrompts: state.dismissedCodexCliPrompts,
    supportPromptDismissed: state.supportPromptDismissed,
    supportPromptOpen: state.supportPromptOpen,
    supportPromptSkippedForImportedData: state.supportPromptSkippedForImportedData,
  };
}

function storedInputImages(value: unknown): InputImage[] {
  if (!Array.isArray(value)) return [];
  const images: InputImage[] = [];
  for (const entry of value) {
    if (!isPlainObject(entry) || typeof entry.id !== "string" || entry.id === "") continue;
    images.push({ id: entry.id, dataUrl: typeof entry.dataUrl === "string" ? entry.dataUrl : "" });
    if (images.length === MAX_INPUT_IMAGES) break;
  }
  return images;
}

/**
 * The state with a stored application state laid over it. Only the saved record's own fields are
 * taken, each in a shape the page can use, so whatever a stored row holds it can neither break the
 * page nor open an overlay.
 */
export function mergeStoredAppState<S extends PersistedFields>(stored: unknown, state: S): S {
  if (!isPlainObject(stored)) return state;
  const settings = normalizeSettings(stored.settings ?? state.settings);
  const persistInput = settings.persistInputOnRestart;
  const merged: S = {
    ...state,
    settings,
    supportPromptDismissed: Boolean(stored.supportPromptDismissed),
    supportPromptOpen: Boolean(stored.supportPromptOpen),
    supportPromptSkippedForImportedData: Boolean(stored.supportPromptSkippedForImportedData),
    prompt: persistInput && typeof stored.prompt === "string" ? stored.prompt : "",
    inputImages: persistInput ? storedInputImages(stored.inputImages) : [],
  };
  if ("params" in stored) {
    merged.params = isPlainObject(stored.params)
      ? generationParamsOf(parseTaskParams(stored.params))
      : defaultParams();
  }
  if ("dismissedCodexCliPrompts" in stored) {
    const list = stored.dismissedCodexCliPrompts;
    merged.dismissedCodexCliPrompts = Array.isArray(list)
      ? list.filter((item) => typeof item === "string")
      : [];
  }
  return merged;
}

/**
 * Debounced saving: once enabled, every change of the store (re)starts a 50 ms timer; when it fires,
 * the settings and the application state are written with two put_settings calls started together.
 * A failed save is dropped; the next change writes everything again.
 */
export class StorePersistence {
  private enabled = false;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly readState: () => PersistedFields,
    private readonly putSettings: (key: string, value: unknown) => Promise<void>,
  ) {}

  get isEnabled(): boolean {
    return this.enabled;
  }

  /** The store's change hook. */
  handleChange(): void {
    if (!this.enabled) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.save();
    }, SAVE_DELAY_MS);
  }

  /** Switches saving on for good and schedules one save. */
  enable(): void {
    this.enabled = true;
    this.handleChange();
  }

  private save(): void {
    const state = this.readState();
    this.put("settings", normalizeSettings(state.settings));
    this.put("appState", buildAppState(state));
  }

  private put(key: string, value: unknown): void {
    try {
      this.putSettings(key, value).catch(() => undefined);
    } catch {
      // A failed save is dropped; the next change saves the whole state again.
    }
  }
}
