// A fresh page for task engine tests: the store back at its load-time state, empty image caches, an
// idle request chain, no armed task timers, and the fake native store installed as the desktop bridge.

import { setTimeout as sleep } from "node:timers/promises";
import { vi } from "vitest";
import { clearImageCaches, installImageCacheSource } from "../store/imageCache";
import { nativeImageReads } from "../clients/imageReads";
import { normalizeSettings, type SettingsProfile, type SettingsRecord } from "../lib/records";
import { resetRequestChain } from "../clients/requestChain";
import { initialAppState, useAppStore, type ToastMessage } from "../store/appStore";
import { forgetAllTaskRecords } from "../store/taskRecords";
import { clearTaskTimeout, taskAbortControllers, taskTimeouts } from "../engine/taskLifecycle";
import { FakeNativeStore, installFakeBridge } from "./fakeNativeStore";

export const UNSERVED_BACKEND_URL = "http://127.0.0.1:9";

export interface EnginePage {
  native: FakeNativeStore;
  /** Every toast shown since the page opened, in order (toasts leave the screen after 3 s). */
  toasts: ToastMessage[];
  /** Takes the bridge away again. */
  close(): void;
}

/**
 * Has the page's fetch answer app://localhost/__image/<id> from the fake store as the host does, and gives
 * the page the web view's file reader (which a node test lacks); answers the function that undoes both.
 */
export function serveImageFiles(native: FakeNativeStore): () => void {
  vi.stubGlobal("fetch", async (url: string) => native.imageFileResponse(String(url)));
  vi.stubGlobal(
    "FileReader",
    class {
      result = "";
      onload: () => void = () => undefined;
      readAsDataURL(blob: Blob) {
        void blob.arrayBuffer().then((bytes) => {
          this.result = `data:${blob.type};base64,${Buffer.from(bytes).toString("base64")}`;
          this.onload();
        });
      }
    },
  );
  return () => vi.unstubAllGlobals();
}

export function openEnginePage(): EnginePage {
  for (const id of [...taskTimeouts.keys()]) clearTaskTimeout(id);
  taskAbortControllers.clear();
  resetRequestChain();
  clearImageCaches();
  // As the page does at start: the image caches read from the native store client.
  installImageCacheSource(nativeImageReads);
  useAppStore.setState(initialAppState());
  forgetAllTaskRecords();
  const native = new FakeNativeStore();
  // Nothing listens on the discard port: a run that a test does not serve fails at once instead of
  // reaching whatever runs on the default backend port of this machine.
  native.backendBaseUrl = UNSERVED_BACKEND_URL;
  const uninstall = installFakeBridge(native);
  const toasts: ToastMessage[] = [];
  const unsubscribe = useAppStore.subscribe((state, previous) => {
    if (state.toast && state.toast !== previous.toast) toasts.push(state.toast);
  });
  return {
    native,
    toasts,
    close() {
      unsubscribe();
      uninstall();
    },
  };
}

/** A complete profile that passes the submit check. */
export function profile(overrides: Partial<SettingsProfile> = {}): SettingsProfile {
  return normalizeSettings({
    profiles: [
      { id: "p-main", name: "主配置", type: "openai", model: "gpt-image-2", hasApiKey: true, ...overrides },
    ],
  }).profiles[0];
}

/** Settings holding these profiles, the first active unless another id is named. */
export function settingsWith(
  profiles: SettingsProfile[],
  extra: Partial<SettingsRecord> & { activeProfileId?: string } = {},
): SettingsRecord {
  return normalizeSettings({ profiles, activeProfileId: profiles[0]?.id ?? "", ...extra });
}

export function storeState() {
  return useAppStore.getState();
}

/** Moves the fake clock in steps, letting real I/O happen between them, until the condition holds. */
export async function advanceUntil(
  condition: () => boolean,
  what: string,
  stepMs = 250,
  limitMs = 120_000,
): Promise<void> {
  for (let waited = 0; !condition(); waited += stepMs) {
    if (waited > limitMs) throw new Error(`timed out waiting for ${what}`);
    await vi.advanceTimersByTimeAsync(stepMs);
    await sleep(2);
  }
}
