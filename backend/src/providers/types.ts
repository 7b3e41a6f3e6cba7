import type { JobForm } from "../jobs/jobForm.ts";
import type { ProfileMode } from "../profiles.ts";

export interface JobImage {
  /** The image bytes in Base64. */
  base64: string;
  mediaType: string;
}

export interface JobResult {
  images: JobImage[];
  /** Position for position with images; present when the provider revised any prompt. */
  revisedPrompts?: string[];
  /** Present when fewer images arrived than were asked for: why the others are missing. */
  missingImagesReason?: string;
}

/** What an adapter needs of the profile: where, which model, and the key. */
export interface ProviderTarget {
  baseUrl: string;
  model: string;
  mode: ProfileMode;
  apiKey: string;
}

/** One job turned into one provider exchange (a gemini job makes n calls). */
export type ProviderAdapter = (
  target: ProviderTarget,
  form: JobForm,
  signal: AbortSignal,
) => Promise<JobResult>;

/** A failure whose message is ready for the user. */
export class ProviderError extends Error {
  override name = "ProviderError";
}
