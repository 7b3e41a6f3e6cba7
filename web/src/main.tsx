import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { AppRoot } from "./shell/AppRoot";
import { installViewportLock, registerServiceWorkerOnLoad } from "./shell/pageSetup";
import { setDataUrlBlobReader } from "./lib/canvasImage";
import { dataUrlToBlob } from "./lib/offThreadImages";

installViewportLock();
registerServiceWorkerOnLoad();
// Request images are decoded from their data URLs in the image worker.
setDataUrlBlobReader(dataUrlToBlob);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
