// The desktop shell's clipboard binding, loaded on first use: the one clipboard command the page may call.
import { invokeNative } from "./bridge";
import type { Image } from "./nativeImage";

/** Puts the image resource's picture on the system clipboard. */
export async function writeImage(image: Image): Promise<void> {
  await invokeNative("plugin:clipboard-manager|write_image", { image: image.rid });
}
