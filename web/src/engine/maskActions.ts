// What the mask editor asks of the host: storing the picture it was opened on as an upload, in the image
// folder the settings name.
import { storeImage } from "../clients/nativeStore";
import { useAppStore } from "../store/appStore";

/** Stores the mask target's picture; answers the stored record. */
export function storeMaskTarget(dataUrl: string): ReturnType<typeof storeImage> {
  return storeImage(dataUrl, "upload", useAppStore.getState().settings.localImageDirectory);
}
