// Sending one running task to the local backend service and finishing it as "done" or "error".

import { getActiveProfile, type GenerationParams, type TaskRecord } from "../lib/records";
import { mentionsToRequestText } from "../lib/mentions";
import { generationParamsOf } from "../lib/storedTask";
import {
  forgetFullImage,
  getCachedFullImage,
  loadFullImage,
  rememberFullImage,
  rememberStoredCardImage,
} from "../store/imageCache";
import {
  imagePreviewUrl,
  storeBackendImage,
  storeDataUrlAsBytes,
  storeImageBytes,
  type ImageRecord,
} from "../clients/nativeStore";
import { BackendUnavailableError } from "../clients/backendConnection";
import {
  deleteBackendJob,
  fetchLinkedImage,
  requestGeneration,
  type GeneratedImage,
} from "../clients/generationJobs";
import { resetRequestChain } from "../clients/requestChain";
import { failureMessage, isFailedConnection } from "../lib/failureMessage";
import { useAppStore } from "../store/appStore";
import { sourceBlobFor } from "./picturePreviews";
import { resolveTaskProfile, settingsWithProfile } from "./profiles";
import {
  armTaskTimeout,
  clearTaskTimeout,
  errorChange,
  findTask,
  isRunning,
  taskAbortControllers,
  updateTask,
} from "./taskLifecycle";
import { EngineTexts, generationCompleteText, partialGenerationText } from "./texts";

/** Up to this long after its creation a failed connection means the backend itself was not reached. */
const BACKEND_UNREACHED_WINDOW_MS = 15_000;

/** The second error line for a failed connection, or for a backend the host could not bring up; else null. */
export function connectionHint(
  failure: unknown,
  task: Pick<TaskRecord, "createdAt">,
  now: number = Date.now(),
): string | null {
  if (failure instanceof BackendUnavailableError) return EngineTexts.hintNoBackend;
  if (!isFailedConnection(failure)) return null;
  return now - task.createdAt <= BACKEND_UNREACHED_WINDOW_MS
    ? EngineTexts.hintNoBackend
    : EngineTexts.hintNoUpstream;
}

/** A returned image stored: its record, and the picture the page holds of it, if any. */
interface StoredOutput {
  record: ImageRecord;
  held: HeldPicture | null;
}

/**
 * Stores one returned image. A linked one is read by the host itself from its own backend service, so its
 * bytes never pass through the page; where the host cannot (a backend at another address), the page reads
 * the bytes and hands them over, starting their decode meanwhile so that the card has the picture when the
 * store answers.
 */
async function storeOutputImage(image: GeneratedImage, directory: string): Promise<StoredOutput> {
  if (typeof image === "string")
    return { record: await storeDataUrlAsBytes(image, "generated", directory), held: null };
  try {
    return {
      record: await storeBackendImage(image.link, image.mediaType, "generated", directory),
      held: null,
    };
  } catch {
    // Whatever kept the host from it, the page's own read either stores the image or says why it cannot.
  }
  const { bytes, mediaType } = await fetchLinkedImage(image);
  const held = holdPicture(bytes, mediaType);
  try {
    return { record: await storeImageBytes(bytes, mediaType, "generated", directory), held };
  } catch (failure) {
    held.release();
    throw failure;
  }
}

/**
 * Stores the returned images in order and answers their ids. A data URL is kept for the viewers; bytes are
 * only passed on (a viewer reads the stored file when it opens).
 */
export async function storeOutputImages(images: readonly GeneratedImage[]): Promise<string[]> {
  const ids: string[] = [];
  const directory = useAppStore.getState().settings.localImageDirectory;
  for (const image of images) {
    // Marks for the benchmarks: where the time between the answer and the card goes.
    performance.mark("vardelle:store-output");
    const { record, held } = await storeOutputImage(image, directory);
    performance.mark("vardelle:stored-output");
    const preview = { url: imagePreviewUrl(record.id), width: record.width, height: record.height };
    // The card shows the image from here rather than reading it back from the store: the held picture
    // until the host's preview is loaded, else the preview at once.
    if (typeof image === "string") rememberFullImage(record.id, image);
    if (held) showHeldUntilPreview(record.id, held, preview);
    else rememberStoredCardImage(record.id, preview);
    ids.push(record.id);
  }
  return ids;
}

/** Resolves with the picture once the web view has loaded and decoded `url`; rejects when it cannot. */
function loadPicture(url: string): Promise<unknown> {
  const picture = new Image();
  picture.decoding = "async";
  picture.src = url;
  return picture.decode().then(() => picture);
}

/** Bytes the page holds, as an object URL whose picture is being decoded, until `release`. */
export interface HeldPicture {
  readonly url: string;
  release(): void;
}

/**
 * Makes an object URL of `bytes` and starts decoding it. The decoded picture is kept until `release`, so
 * that an image element given the URL meanwhile draws it without decoding it again.
 */
export function holdPicture(
  bytes: ArrayBuffer,
  mediaType: string,
  load: (url: string) => Promise<unknown> = loadPicture,
): HeldPicture {
  const url = URL.createObjectURL(new Blob([bytes], { type: mediaType }));
  // Holding the decoded picture keeps the web view from dropping its decoded frame before the card draws it.
  const kept: { picture: unknown } = { picture: null };
  // A picture the web view cannot decode is shown as the card shows any broken image.
  new Promise<unknown>((resolve) => resolve(load(url))).then(
    (picture) => (kept.picture = picture),
    () => undefined,
  );
  return {
    url,
    release: () => {
      kept.picture = null;
      URL.revokeObjectURL(url);
    },
  };
}

/**
 * Gives the card the held picture of an image just stored, then hands it the host's preview once the web
 * view holds that decoded, and releases the held picture (the card's copy of the full picture goes with it).
 */
export function showHeldUntilPreview(
  id: string,
  held: HeldPicture,
  preview: { url: string; width?: number; height?: number },
  load: (url: string) => Promise<unknown> = loadPicture,
): void {
  rememberStoredCardImage(id, { ...preview, url: held.url });
  const takeOver = () => {
    // The preview URL goes in first, so that no card is left holding the released one.
    rememberStoredCardImage(id, preview);
    held.release();
  };
  // A preview the host cannot make shows on the card as any missing preview does; a failed load never
  // fails the store that has already succeeded.
  new Promise<unknown>((resolve) => resolve(load(preview.url))).then(takeOver, takeOver);
}

async function loadTaskImage(id: string, missingText: string): Promise<string> {
  // Ids are content hashes: a reference the composer still holds is that image's data, so it need not be
  // read back through the bridge.
  const held =
    getCachedFullImage(id) ??
    useAppStore.getState().inputImages.find((image) => image.id === id && image.dataUrl)?.dataUrl;
  const dataUrl = held ?? (await loadFullImage(id));
  if (!dataUrl) throw new Error(missingText);
  return dataUrl;
}

function isEmptyParams(params: GenerationParams | null | undefined): boolean {
  return !params || Object.keys(params).length === 0;
}

/** Sends one running task and finishes it. */
export async function runTask(id: string): Promise<void> {
  const started = findTask(id);
  if (!started || started.status !== "running") return;
  const settings = useAppStore.getState().settings;
  const taskProfile = resolveTaskProfile(settings, started);
  if (!taskProfile && started.apiProfileId) {
    updateTask(id, errorChange(EngineTexts.profileGone, Date.now(), started.createdAt));
    return;
  }
  const profile = taskProfile ?? getActiveProfile(settings);
  const requestSettings = settingsWithProfile(settings, profile);
  const controller = new AbortController();
  taskAbortControllers.set(id, controller);
  armTaskTimeout(id, profile.timeout);

  const inputImageIds = started.inputImageIds;
  try {
    const inputImageDataUrls: string[] = [];
    for (const imageId of inputImageIds)
      inputImageDataUrls.push(await loadTaskImage(imageId, EngineTexts.inputImageGone));
    const maskDataUrl = started.maskImageId
      ? await loadTaskImage(started.maskImageId, EngineTexts.maskImageGone)
      : null;

    const result = await requestGeneration({
      settings: requestSettings,
      prompt: mentionsToRequestText(started.prompt, inputImageDataUrls.length),
      params: generationParamsOf(started.params),
      inputImageDataUrls,
      inputImageBlobs: inputImageIds.map((imageId) => sourceBlobFor(imageId)),
      maskDataUrl,
      signal: controller.signal,
    });
    let outputImages: string[];
    try {
      if (!isRunning(id)) return;
      outputImages = await storeOutputImages(result.images);
    } finally {
      // The images are stored, or never will be: the backend need not hold them any longer.
      deleteBackendJob(result.job);
    }
    const actualParamsByImage: Record<string, GenerationParams> = {};
    const revisedPromptByImage: Record<string, string> = {};
    outputImages.forEach((imageId, position) => {
      const copy = result.actualParamsList?.[position];
      if (!isEmptyParams(copy)) actualParamsByImage[imageId] = copy;
      const revised = result.revisedPrompts?.[position];
      if (typeof revised === "string" && revised.trim() !== "") revisedPromptByImage[imageId] = revised;
    });
    if (!isRunning(id)) return;

    clearTaskTimeout(id);
    taskAbortControllers.delete(id);
    const finishedAt = Date.now();
    updateTask(id, {
      outputImages,
      actualParams: { ...result.actualParams, n: outputImages.length },
      ...(Object.keys(actualParamsByImage).length > 0 ? { actualParamsByImage } : {}),
      ...(Object.keys(revisedPromptByImage).length > 0 ? { revisedPromptByImage } : {}),
      ...(result.missingImagesReason !== undefined
        ? { missingImagesReason: result.missingImagesReason }
        : {}),
      status: "done",
      finishedAt,
      elapsed: finishedAt - started.createdAt,
      falRecoverable: false,
      customRecoverable: false,
    });
    performance.mark("vardelle:output-on-task");
    // A partly refused job keeps its pictures; the toast says, with them, why the others are missing.
    if (result.missingImagesReason === undefined) {
      useAppStore.getState().showToast(generationCompleteText(outputImages.length), "success");
    } else {
      useAppStore
        .getState()
        .showToast(partialGenerationText(outputImages.length, result.missingImagesReason), "info");
    }

    const draft = useAppStore.getState().maskDraft;
    if (
      maskDataUrl !== null &&
      draft !== null &&
      draft.targetImageId === started.maskTargetImageId &&
      draft.maskDataUrl === maskDataUrl
    ) {
      useAppStore.getState().clearMaskDraft();
    }
  } catch (failure) {
    clearTaskTimeout(id);
    taskAbortControllers.delete(id);
    // A task deleted or cleared meanwhile had its request aborted on purpose: nothing is left to report.
    const current = findTask(id);
    if (!current || current.status !== "running") return;
    const hint = connectionHint(failure, current);
    const error = failureMessage(failure) + (hint ? `\n${hint}` : "");
    updateTask(id, errorChange(error, Date.now(), current.createdAt));
    resetRequestChain();
    useAppStore.getState().setDetailTaskId(id);
  } finally {
    for (const imageId of inputImageIds) forgetFullImage(imageId);
  }
}
