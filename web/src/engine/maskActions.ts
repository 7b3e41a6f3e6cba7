// What the mask editor asks of the host: storing the picture it was opened on as an upload, in the image
// folder the settings name; and the image worker that prepares its working image off the page thread.
import { storeDataUrlAsBytes } from "../clients/nativeStore";
import { decodePicture, encodePictureAsPng } from "../clients/offThreadImages";
import type { WorkingImageCodec } from "../lib/maskWorkingImage";
import { useAppStore } from "../store/appStore";

/** Stores the mask target's picture; answers the stored record. */
export function storeMaskTarget(dataUrl: string): ReturnType<typeof storeDataUrlAsBytes> {
  return storeDataUrlAsBytes(dataUrl, "upload", useAppStore.getState().settings.localImageDirectory);
}

/** Decodes and encodes the mask editor's working image in the image worker, where the web view has one. */
export const workingImageCodec: WorkingImageCodec = {
  decode: decodePicture,
  encodePng: encodePictureAsPng,
};
