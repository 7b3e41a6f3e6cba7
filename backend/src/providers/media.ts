/** The media type that the first bytes of a Base64 image reveal, else the fallback. */
export function sniffBase64ImageType(base64: string, fallback: string): string {
  return sniffImageType(Buffer.from(base64.slice(0, 24), "base64"), fallback);
}

/** The media type that an image's first bytes reveal, else the fallback. */
export function sniffImageType(head: Buffer, fallback: string): string {
  if (head.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])))
    return "image/png";
  if (head[0] === 0xff && head[1] === 0xd8 && head[2] === 0xff) return "image/jpeg";
  if (head.toString("latin1", 0, 4) === "RIFF" && head.toString("latin1", 8, 12) === "WEBP")
    return "image/webp";
  if (head.toString("latin1", 0, 4) === "GIF8") return "image/gif";
  return fallback;
}

export function mediaTypeOfFormat(format: string | undefined): string {
  if (format === "jpeg" || format === "jpg") return "image/jpeg";
  if (format === "webp") return "image/webp";
  return "image/png";
}
