import { useState, useSyncExternalStore } from "react";
import { PanZoomController, type PanZoomOptions, type PanZoomView } from "../lib/panZoom";

/** A pan-and-zoom controller for the life of the component, and its current view to draw. */
export function usePanZoom(options: PanZoomOptions): { view: PanZoomView; controller: PanZoomController } {
  const [controller] = useState(() => new PanZoomController(options));
  const view = useSyncExternalStore(
    controller.subscribe,
    () => controller.view,
    () => controller.view,
  );
  return { view, controller };
}
