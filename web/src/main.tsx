import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { AppRoot } from "./shell/AppRoot";
import { installViewportLock, registerServiceWorkerOnLoad } from "./shell/pageSetup";
import { setDataUrlBlobReader } from "./lib/canvasImage";
import { dataUrlToBlob } from "./lib/offThreadImages";
import { installImageCacheSource } from "./lib/imageCache";
import { nativeImageReads } from "./clients/imageReads";

installViewportLock();
registerServiceWorkerOnLoad();
// Request images are decoded from their data URLs in the image worker.
setDataUrlBlobReader(dataUrlToBlob);
// The image caches read stored pictures from the native store.
installImageCacheSource(nativeImageReads);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
