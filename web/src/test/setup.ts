// Shared set-up of every front-end test file.
import { configure } from "@testing-library/react";
import { nativeImageReads, readUrlBlob } from "../clients/imageReads";
import { setImageBlobReader } from "../lib/canvasImage";
import { installImageCacheSource } from "../store/imageCache";

// waitFor and findBy* give up after this long. Some suites talk to a real
// backend process on loopback; on a loaded two-core machine its answers can
// take longer than the library's default of one second.
configure({ asyncUtilTimeout: 10_000 });

// As in the page, the image caches read from the native store client unless a test replaces them.
installImageCacheSource(nativeImageReads);
// Image URLs are read with the page thread's fetch (jsdom has no workers).
setImageBlobReader(readUrlBlob);

// jsdom lays nothing out and cannot scroll; its window.scrollTo only reports that it is not implemented. The
// history grid's virtualizer restores the window's offset when it mounts, which here is a no-op as well.
if (typeof window !== "undefined") window.scrollTo = () => {};

// jsdom's Blob has no arrayBuffer (the web view's has); the same bytes, through jsdom's file reader.
if (typeof Blob !== "undefined" && typeof Blob.prototype.arrayBuffer !== "function") {
  Blob.prototype.arrayBuffer = function arrayBuffer(this: Blob): Promise<ArrayBuffer> {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.onerror = () => reject(reader.error);
      reader.readAsArrayBuffer(this);
    });
  };
}
