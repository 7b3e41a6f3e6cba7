// What goes into a job submission form: the text parts a task's parameters give, its reference images
// and mask as blobs, and the limits the page holds them to before anything is sent.

import { JobFormPart, TOTAL_IMAGE_PAYLOAD_LIMIT_BYTES } from "../../../shared/backendProtocol";
import { maskBlobAsPng } from "./canvasImage";
import { referenceImageBlob } from "./providerImage";
import type { GenerationParams, SettingsProfile } from "./records";

/** The most the mask and its target may each hold. */
export const MASK_PART_LIMIT_BYTES = 52_428_800;

const MASK_SOURCE_LABEL = "Mask source image file ";
const MASK_FILE_LABEL = "Mask file ";
const TOTAL_PAYLOAD_LABEL = "图像输入有效负载总大小";

export interface ImagePayload {
  imageBlobs: Blob[];
  maskBlob: Blob | null;
}

/** A text of the form or of an answer, or the fallback when it is absent or empty. */
export function textOr(value: unknown, fallback: string): string {
  return typeof value === "string" && value !== "" ? value : fallback;
}

function mebibytes(bytes: number): string {
  return `${(bytes / 1_048_576).toFixed(1)} MiB`;
}

function checkSize(label: string, size: number, limit: number): void {
  if (size > limit) throw new Error(`${label}过大：${mebibytes(size)}，上限为 ${mebibytes(limit)}`);
}

/**
 * Turns the reference images and the mask into blobs for the form, each image as the user sees it
 * (`referenceImageBlob`; with a mask, the first image, the mask's target, is re-encoded as PNG). With a
 * mask, that first image and the mask are held to the per-part limit; the whole payload is held to the
 * total limit.
 */
export async function buildImagePayload(request: {
  inputImageDataUrls: string[];
  inputImageBlobs?: (Blob | null)[];
  maskDataUrl?: string | null;
}): Promise<ImagePayload> {
  const hasMask = Boolean(request.maskDataUrl);
  const imageBlobs: Blob[] = [];
  for (const [position, dataUrl] of request.inputImageDataUrls.entries()) {
    if (!dataUrl) continue;
    const first = imageBlobs.length === 0;
    const picture = request.inputImageBlobs?.[position] ?? dataUrl;
    imageBlobs.push(await referenceImageBlob(picture, hasMask && first));
  }
  const maskBlob = hasMask ? await maskBlobAsPng(request.maskDataUrl as string) : null;
  if (hasMask) {
    checkSize(MASK_SOURCE_LABEL, imageBlobs[0]?.size ?? 0, MASK_PART_LIMIT_BYTES);
    checkSize(MASK_FILE_LABEL, maskBlob?.size ?? 0, MASK_PART_LIMIT_BYTES);
  }
  const total = imageBlobs.reduce((sum, blob) => sum + blob.size, 0) + (maskBlob?.size ?? 0);
  checkSize(TOTAL_PAYLOAD_LABEL, total, TOTAL_IMAGE_PAYLOAD_LIMIT_BYTES);
  return { imageBlobs, maskBlob };
}

function mediaSubtype(mediaType: string): string {
  const slash = mediaType.indexOf("/");
  const subtype = slash >= 0 ? mediaType.slice(slash + 1) : "";
  return subtype === "" ? "png" : subtype;
}

/** The multipart body of a job submission, parts in their fixed order. */
export function buildGenerateJobForm(job: {
  profile: Pick<SettingsProfile, "id" | "type">;
  maxRetries: number;
  prompt: string;
  params: GenerationParams;
  payload?: ImagePayload | null;
}): FormData {
  const { profile, params, payload } = job;
  const form = new FormData();
  form.append(JobFormPart.profileId, profile.id);
  form.append(JobFormPart.maxRetries, String(job.maxRetries));
  form.append(JobFormPart.prompt, job.prompt);
  form.append(JobFormPart.n, String(params.n));
  if (profile.type === "gemini") {
    form.append(JobFormPart.variant, textOr(params.geminiVariant, "flash"));
    form.append(JobFormPart.aspectRatio, textOr(params.geminiAspectRatio, "1:1"));
    form.append(JobFormPart.resolution, textOr(params.geminiResolution, "2k"));
  } else {
    form.append(JobFormPart.size, String(params.size));
    form.append(JobFormPart.quality, String(params.quality));
    form.append(JobFormPart.outputFormat, String(params.output_format));
    form.append(JobFormPart.moderation, String(params.moderation));
    if (
      params.output_format !== "png" &&
      params.output_compression !== null &&
      params.output_compression !== undefined
    ) {
      form.append(JobFormPart.outputCompression, String(params.output_compression));
    }
  }
  if (payload && payload.imageBlobs.length > 0) {
    payload.imageBlobs.forEach((blob, index) => {
      form.append(JobFormPart.images, blob, `input-${index + 1}.${mediaSubtype(blob.type)}`);
    });
    if (payload.maskBlob) form.append(JobFormPart.mask, payload.maskBlob, "mask.png");
  }
  return form;
}
