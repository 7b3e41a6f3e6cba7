// A finished job's images one at a time as their own bytes. The job status
// answers each image in Base64 inside its JSON; a client that only passes the
// bytes on asks the status with IMAGE_LINKS_QUERY ("?images=links") and gets,
// for each image, its media type and the path of its bytes instead, so it never
// parses or decodes a long Base64 text.
import type { JobResult } from "../providers/types.ts";

export interface LinkedJobImage {
  mediaType: string;
  url: string;
}

/** The path of image `index` (from 0) of a job, relative to the service's base URL. */
export function jobImagePath(jobId: string, index: number): string {
  return `/api/images/jobs/${encodeURIComponent(jobId)}/images/${index}`;
}

// A provider's image may come as a whole data URL rather than bare Base64.
function splitDataUrl(base64: string, mediaType: string): { payload: string; mediaType: string } {
  if (!base64.startsWith("data:")) return { payload: base64, mediaType };
  const comma = base64.indexOf(",");
  const header = base64.slice(5, comma < 0 ? 5 : comma);
  const type = header.split(";")[0] ?? "";
  return { payload: comma < 0 ? "" : base64.slice(comma + 1), mediaType: type !== "" ? type : mediaType };
}

/** The result with each image's Base64 replaced by the path of its bytes. */
export function linkedResult(
  jobId: string,
  result: JobResult,
): Omit<JobResult, "images"> & { images: LinkedJobImage[] } {
  return {
    ...result,
    images: result.images.map((image, index) => ({
      mediaType: splitDataUrl(image.base64, image.mediaType).mediaType,
      url: jobImagePath(jobId, index),
    })),
  };
}

/** Image `index` of the result as bytes with its media type, or undefined when there is no such image. */
export function jobImageBytes(
  result: JobResult,
  index: number,
): { bytes: Buffer; mediaType: string } | undefined {
  const image = Number.isInteger(index) && index >= 0 ? result.images[index] : undefined;
  if (image === undefined) return undefined;
  const { payload, mediaType } = splitDataUrl(image.base64, image.mediaType);
  return { bytes: Buffer.from(payload, "base64"), mediaType };
}
