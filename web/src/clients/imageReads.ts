// The image caches' reads from the native store: stored image records, their pictures and card images.
import type { ImageCacheSource } from "../lib/imageCache";
import * as nativeStore from "./nativeStore";

export const nativeImageReads: ImageCacheSource = {
  getImage: (id) => nativeStore.getImage(id),
  readImageDataUrl: (filePath) => nativeStore.readImageDataUrl(filePath),
  loadCardImage: (id) => nativeStore.loadCardImage(id),
  readStoredThumbnail: (id) => nativeStore.readStoredThumbnail(id),
};
