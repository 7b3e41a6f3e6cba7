// A reference image as the provider gets it: the picture the user sees. The web view shows a JPEG turned
// by its EXIF orientation (in the tile, the mask editor, the lightbox and the detail view), and a mask is
// painted on those upright pixels; a provider may ignore the tag. So one rule holds for every reference:
// a mask's target always goes as the web view's decoding re-encoded as PNG, and a plain reference goes the
// same way when its bytes carry an orientation other than 1; every other picture goes as its own bytes,
// labelled with the kind they are. The stored files are never touched.

import { encodeImageAsPng, fetchImageBlob } from "./canvasImage";
import { imageFacts } from "./imageMime";

/** The blob sent for one reference image; `maskTarget` when a mask is sent with it. */
export async function referenceImageBlob(dataUrl: string, maskTarget: boolean): Promise<Blob> {
  if (maskTarget) return encodeImageAsPng(dataUrl);
  const blob = await fetchImageBlob(dataUrl);
  const { type, orientation } = await imageFacts(blob);
  if (orientation !== 1) return encodeImageAsPng(dataUrl);
  return type && type !== blob.type ? new Blob([blob], { type }) : blob;
}
