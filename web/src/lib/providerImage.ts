// A reference image as the provider gets it: the picture the user sees. The web view shows a JPEG turned
// by its EXIF orientation (in the tile, the mask editor, the lightbox and the detail view), and a mask is
// painted on those upright pixels; a provider may ignore the tag. So one rule holds for every reference:
// a mask's target always goes as the web view's decoding re-encoded as PNG, and a plain reference goes the
// same way when its bytes carry an orientation other than 1; every other picture goes as its own bytes,
// labelled with the kind they are. The stored files are never touched.

import { blobToPng, encodeImageAsPng, fetchImageBlob } from "./canvasImage";
import { imageFacts } from "./imageMime";

/**
 * The blob sent for one reference image, given as its data URL or as its bytes; `maskTarget` when a mask
 * is sent with it.
 */
export async function referenceImageBlob(picture: string | Blob, maskTarget: boolean): Promise<Blob> {
  const asPng = () => (typeof picture === "string" ? encodeImageAsPng(picture) : blobToPng(picture));
  if (maskTarget) return asPng();
  const blob = typeof picture === "string" ? await fetchImageBlob(picture) : picture;
  const { type, orientation } = await imageFacts(blob);
  if (orientation !== 1) return asPng();
  return type && type !== blob.type ? new Blob([blob], { type }) : blob;
}
