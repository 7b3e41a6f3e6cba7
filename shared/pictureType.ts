// The one rule for telling a picture's kind from its own bytes, whatever its name or label claims: the
// signature at the start of the bytes decides among PNG, JPEG, GIF and WebP.

export type PictureMediaType = "image/png" | "image/jpeg" | "image/gif" | "image/webp";

/** How many leading bytes `pictureTypeOf` looks at. */
export const PICTURE_SIGNATURE_LENGTH = 12;

const ascii = (text: string): number[] => Array.from(text, (c) => c.charCodeAt(0));

/** The eight bytes every PNG starts with. */
export const PNG_SIGNATURE: readonly number[] = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const JPEG = [0xff, 0xd8, 0xff];
const GIF87 = ascii("GIF87a");
const GIF89 = ascii("GIF89a");
const RIFF = ascii("RIFF");
const WEBP = ascii("WEBP");

/** Whether the bytes hold the signature at the offset. */
export function startsWith(bytes: Uint8Array, signature: readonly number[], at = 0): boolean {
  return bytes.length >= at + signature.length && signature.every((byte, i) => bytes[at + i] === byte);
}

/** The kind of picture the leading bytes begin, or null when they begin none of the four. */
export function pictureTypeOf(head: Uint8Array): PictureMediaType | null {
  if (startsWith(head, PNG_SIGNATURE)) return "image/png";
  if (startsWith(head, JPEG)) return "image/jpeg";
  if (startsWith(head, GIF87) || startsWith(head, GIF89)) return "image/gif";
  if (startsWith(head, RIFF) && startsWith(head, WEBP, 8)) return "image/webp";
  return null;
}
