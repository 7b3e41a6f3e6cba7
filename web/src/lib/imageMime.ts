// What a picture's own bytes say about it, whatever its file name claims: its kind (PNG, JPEG, GIF or
// WebP, told apart by the first bytes) and, for a JPEG, the EXIF orientation with which the web view turns
// it when it shows it. Reads only the few bytes it needs from a blob.
import {
  PICTURE_SIGNATURE_LENGTH,
  pictureTypeOf,
  startsWith,
  type PictureMediaType,
} from "../../../shared/pictureType";

// "Exif" and two zero bytes: the start of an EXIF block.
const EXIF = [0x45, 0x78, 0x69, 0x66, 0, 0];

async function readBytes(blob: Blob, start: number, end: number): Promise<Uint8Array> {
  return new Uint8Array(await blob.slice(start, end).arrayBuffer());
}

/** The kind of picture the blob's bytes are, or null when they are none of the four. */
export async function imageTypeOf(blob: Blob): Promise<PictureMediaType | null> {
  return pictureTypeOf(await readBytes(blob, 0, PICTURE_SIGNATURE_LENGTH));
}

/**
 * The orientation an EXIF block (an APP1 segment's body) holds: IFD0's tag 0x0112, 1 when the block has
 * no such tag or a value outside 1..8 (which viewers show unturned); null when the body is not EXIF.
 */
export function exifOrientation(body: Uint8Array): number | null {
  if (!startsWith(body, EXIF)) return null;
  const tiff = new DataView(body.buffer, body.byteOffset + EXIF.length, body.length - EXIF.length);
  if (tiff.byteLength < 8) return 1;
  const order = tiff.getUint16(0);
  if (order !== 0x4949 && order !== 0x4d4d) return 1;
  const little = order === 0x4949;
  if (tiff.getUint16(2, little) !== 42) return 1;
  const ifd = tiff.getUint32(4, little);
  if (ifd + 2 > tiff.byteLength) return 1;
  const count = tiff.getUint16(ifd, little);
  for (let i = 0; i < count; i++) {
    const entry = ifd + 2 + i * 12;
    if (entry + 12 > tiff.byteLength) return 1;
    if (tiff.getUint16(entry, little) !== 0x0112) continue;
    // A SHORT, one value, held in the entry itself.
    if (tiff.getUint16(entry + 2, little) !== 3) return 1;
    const value = tiff.getUint16(entry + 8, little);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

/**
 * The EXIF orientation of a JPEG (1 when it has none): the first EXIF APP1 segment before the image data
 * decides. Walks the marker segments, reading each one's header and only the APP1 bodies.
 */
export async function jpegOrientation(blob: Blob): Promise<number> {
  let offset = 2;
  while (offset + 4 <= blob.size) {
    const head = await readBytes(blob, offset, offset + 4);
    if (head[0] !== 0xff) return 1;
    const marker = head[1];
    if (marker === 0xff) {
      offset += 1; // fill byte
      continue;
    }
    if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      offset += 2; // markers without a length
      continue;
    }
    if (marker === 0xda || marker === 0xd9) return 1; // image data or the end: no EXIF before it
    const length = (head[2] << 8) | head[3];
    if (length < 2) return 1;
    if (marker === 0xe1) {
      const orientation = exifOrientation(await readBytes(blob, offset + 4, offset + 2 + length));
      if (orientation !== null) return orientation;
    }
    offset += 2 + length;
  }
  return 1;
}

/** The picture's kind by its bytes and the orientation the web view shows it with (1 for all but JPEG). */
export async function imageFacts(
  blob: Blob,
): Promise<{ type: PictureMediaType | null; orientation: number }> {
  const type = await imageTypeOf(blob);
  return { type, orientation: type === "image/jpeg" ? await jpegOrientation(blob) : 1 };
}

/**
 * The blob labelled with the kind its bytes are (the same bytes; the blob itself when the label is right);
 * null when the bytes are none of the four kinds.
 */
export async function typedByItsBytes(blob: Blob): Promise<Blob | null> {
  const type = await imageTypeOf(blob);
  if (!type) return null;
  return blob.type === type ? blob : new Blob([blob], { type });
}
