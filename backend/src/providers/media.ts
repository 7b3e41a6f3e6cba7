import { pictureTypeOf } from "../../../shared/pictureType.ts";

/** The picture kinds the app stores, by the signature at the start of their bytes. */
export const PICTURE_KINDS = "PNG、JPEG、WebP 或 GIF";

/** The media type that an image's first bytes reveal, else the fallback. */
export function sniffImageType(head: Uint8Array, fallback: string): string {
  return pictureTypeOf(head) ?? fallback;
}
