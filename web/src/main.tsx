import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { AppRoot } from "./shell/AppRoot";
import { installViewportLock, registerServiceWorkerOnLoad } from "./shell/pageSetup";
import { loadWebFontsAfterFirstPaint } from "./shell/webFonts";
import { setImageBlobReader } from "./lib/canvasImage";
import { installImageCacheSource } from "./store/imageCache";
import { nativeImageReads, readImageBlob } from "./clients/imageReads";

installViewportLock();
registerServiceWorkerOnLoad();
loadWebFontsAfterFirstPaint();
// Image URLs are read by the image client (request images are decoded from their data URLs in the image worker).
setImageBlobReader(readImageBlob);
// The image caches read stored pictures from the native store.
installImageCacheSource(nativeImageReads);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
