// Turning the composer's input into a running task: the checks in their order, the mask, storing every
// image again, the new record, and the start of its run.

import { checkProfileForSubmit, getActiveProfile, normalizeSettings } from "../lib/records";
import { changedParams, normalizeParams, referenceImageLimit } from "../lib/sizeRules";
import { checkMaskAgainstImage, maskTargetFirst } from "../lib/canvasImage";
import { rememberFullImage } from "../store/imageCache";
import { storeDataUrlAsBytes, storeImageAgain, storeImageBytes } from "../clients/nativeStore";
import { failureMessage } from "../lib/failureMessage";
import { useAppStore } from "../store/appStore";
import { sourceBlobFor } from "./picturePreviews";
import { findProfileById } from "./profiles";
import { runTask } from "./runTask";
import { addRunningTask, someTaskRunning } from "./taskLifecycle";
import { EngineTexts, referenceLimitText, submitProfileMissingMessage } from "./texts";

export interface SubmitOptions {
  /** The whole-image mask was confirmed. */
  allowFullMask?: boolean;
  /** Go on with the active profile although the temporarily reused one is gone. */
  useCurrentApiProfileWhenReusedMissing?: boolean;
}

function toast(message: string, type: "success" | "error" | "info"): void {
  useAppStore.getState().showToast(message, type);
}

/**
 * Writes a reference image's file again under its id. The store writes it from the file it holds, so a large
 * picture does not cross the bridge again; when it no longer holds the picture, the page sends what it has:
 * the blob the picture came as when it is still held, else the bytes of its data URL.
 */
async function storeReferenceAgain(image: { id: string; dataUrl: string }, directory: string): Promise<void> {
  try {
    if ((await storeImageAgain(image.id, "upload", directory)).id === image.id) return;
  } catch {
    // Sent by the page below.
  }
  const blob = sourceBlobFor(image.id);
  if (blob) await storeImageBytes(await blob.arrayBuffer(), blob.type, "upload", directory);
  else await storeDataUrlAsBytes(image.dataUrl, "upload", directory);
}

/** Checks the composer's input and, when nothing refuses it, creates a running task and starts it. */
export async function submitTask(options: SubmitOptions = {}): Promise<void> {
  const store = useAppStore.getState();
  if (someTaskRunning()) {
    toast(EngineTexts.taskRunning, "info");
    return;
  }

  const settings = normalizeSettings(store.settings);
  const active = getActiveProfile(settings);
  let profile = active;
  if (
    settings.reuseTaskApiProfileTemporarily &&
    (store.reusedTaskApiProfileId || store.reusedTaskApiProfileMissing)
  ) {
    const reused = findProfileById(settings, store.reusedTaskApiProfileId);
    if (reused) {
      profile = reused;
    } else if (options.useCurrentApiProfileWhenReusedMissing) {
      store.setReusedTaskApiProfile(null);
    } else {
      store.setConfirmDialog({
        title: EngineTexts.profileMissingTitle,
        message: submitProfileMissingMessage(
          store.reusedTaskApiProfileName || EngineTexts.unknownProfile,
          active.name,
        ),
        confirmText: EngineTexts.useCurrentProfile,
        cancelText: EngineTexts.abandonSubmit,
        action: () => submitTask({ ...options, useCurrentApiProfileWhenReusedMissing: true }),
      });
      return;
    }
  }

  const limit = referenceImageLimit(profile.type);
  if (store.inputImages.length > limit) {
    toast(referenceLimitText(limit), "error");
    return;
  }
  const problem = checkProfileForSubmit(profile);
  if (problem) {
    toast(EngineTexts.profileIncomplete + problem, "error");
    store.setShowSettings(true);
    return;
  }
  if (store.prompt.trim() === "") {
    toast(EngineTexts.promptMissing, "error");
    return;
  }

  let imagesToSend = store.inputImages;
  let maskImageId: string | null = null;
  let maskTargetImageId: string | null = null;
  const draft = store.maskDraft;
  if (draft) {
    try {
      imagesToSend = maskTargetFirst(store.inputImages, draft.targetImageId);
      const coverage = await checkMaskAgainstImage(draft.maskDataUrl, imagesToSend[0].dataUrl);
      if (coverage === "full" && !options.allowFullMask) {
        useAppStore.getState().setConfirmDialog({
          title: EngineTexts.fullMaskTitle,
          message: EngineTexts.fullMaskMessage,
          confirmText: EngineTexts.fullMaskConfirm,
          tone: "warning",
          action: () => submitTask({ allowFullMask: true }),
        });
        return;
      }
      const mask = await storeDataUrlAsBytes(draft.maskDataUrl, "mask", settings.localImageDirectory);
      maskImageId = mask.id;
      rememberFullImage(mask.id, draft.maskDataUrl);
      maskTargetImageId = draft.targetImageId;
    } catch (failure) {
      const current = useAppStore.getState();
      if (!current.inputImages.some((image) => image.id === draft.targetImageId)) current.clearMaskDraft();
      toast(failureMessage(failure), "error");
      return;
    }
  }

  try {
    // Ids are content hashes: each image keeps its id, and its file is written again.
    for (const image of imagesToSend) await storeReferenceAgain(image, settings.localImageDirectory);
  } catch (failure) {
    toast(failureMessage(failure), "error");
    return;
  }
  // Another submit may have started a task while the images were stored.
  if (someTaskRunning()) {
    toast(EngineTexts.taskRunning, "info");
    return;
  }

  const params = normalizeParams(store.params);
  const changed = changedParams(store.params, params);
  if (Object.keys(changed).length > 0) useAppStore.getState().setParams(changed);

  const task = await addRunningTask(
    {
      prompt: store.prompt.trim(),
      params,
      inputImageIds: imagesToSend.map((image) => image.id),
      maskTargetImageId,
      maskImageId,
    },
    profile,
  );
  if (!task) return;

  if (settings.clearInputAfterSubmit) {
    useAppStore.getState().setPrompt("");
    useAppStore.getState().clearInputImages();
  }
  useAppStore.getState().setReusedTaskApiProfile(null);
  void runTask(task.id);
}
