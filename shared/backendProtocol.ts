// What the page sends the backend service and the service reads, where both must spell it alike: the
// header of the run's token, the job status query for linked images, the part names of the job form and
// the most a job's images may weigh. Plain TypeScript with no imports, read by both builds.

/** The request header that carries the run's token (lower case, as Node presents headers). */
export const BACKEND_TOKEN_HEADER = "x-vardelle-token";

/**
 * The job status query that asks for each image as {mediaType, url} (the path of its bytes) in place of
 * Base64, so that a multi-megabyte picture is neither parsed out of JSON nor decoded on the page.
 */
export const IMAGE_LINKS_PARAM = { name: "images", value: "links" } as const;
export const IMAGE_LINKS_QUERY = `?${IMAGE_LINKS_PARAM.name}=${IMAGE_LINKS_PARAM.value}`;

/** The part names of a job submission form (multipart/form-data). */
export const JobFormPart = {
  profileId: "profileId",
  maxRetries: "maxRetries",
  prompt: "prompt",
  n: "n",
  variant: "variant",
  aspectRatio: "aspectRatio",
  resolution: "resolution",
  size: "size",
  quality: "quality",
  outputFormat: "output_format",
  moderation: "moderation",
  outputCompression: "output_compression",
  images: "images",
  mask: "mask",
} as const;

/** The most a job's reference images and mask may hold together: 512 MiB. */
export const TOTAL_IMAGE_PAYLOAD_LIMIT_BYTES = 536_870_912;

/**
 * What the profile list answer carries, in its member `damagedStore`, when the service found its database
 * unreadable at start: where the unreadable file was kept, and how many profiles could still be read from
 * it and were carried over into the new one.
 */
export interface DamagedStoreNotice {
  keptAs: string;
  carriedOver: number;
}
