// Fixture for the lightbox in a real engine: the viewer mounted alone, pictures handed to the full-image
// cache by the test, the store reachable from the test.
import { createRoot } from "react-dom/client";
import { Lightbox } from "../../src/components/viewer/Lightbox";
import { rememberFullImage } from "../../src/store/imageCache";
import { useAppStore } from "../../src/store/appStore";
import "./page.css";

Object.assign(window, { __app: { useAppStore, rememberFullImage } });

createRoot(document.getElementById("root")!).render(<Lightbox />);
