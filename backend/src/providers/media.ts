/** The picture kinds the app stores, by the signature at the start of their bytes. */
export const PICTURE_KINDS = "PNG、JPEG、WebP 或 GIF";

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

/** The media type that an image's first bytes reveal, or undefined when they are none of the kinds above. */
export function pictureTypeOf(head: Buffer): string | undefined {
  if (head.subarray(0, 8).equals(PNG_SIGNATURE)) return "image/png";
  if (head[0] === 0xff && head[1] === 0xd8 && head[2] === 0xff) return "image/jpeg";
  if (head.toString("latin1", 0, 4) === "RIFF" && head.toString("latin1", 8, 12) === "WEBP")
    return "image/webp";
  const gif = head.toString("latin1", 0, 6);
  if (gif === "GIF87a" || gif === "GIF89a") return "image/gif";
  return undefined;
}

/** The media type that an image's first bytes reveal, else the fallback. */
export function sniffImageType(head: Buffer, fallback: string): string {
  return pictureTypeOf(head) ?? fallback;
}
