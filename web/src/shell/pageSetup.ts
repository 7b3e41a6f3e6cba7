import { listenCancelable } from "../hooks/cancelableListeners";
import { isDesktopShell } from "./environment";

export const VIEWPORT_CONTENT =
  "width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no, viewport-fit=cover";

function insideLightbox(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest("[data-lightbox-root]") !== null;
}

/** Fixes the viewport and cancels pinch and gesture zoom everywhere but inside the lightbox. */
export function installViewportLock(): void {
  let viewport = document.querySelector<HTMLMetaElement>('meta[name="viewport"]');
  if (!viewport) {
    viewport = document.createElement("meta");
    viewport.name = "viewport";
    document.head.appendChild(viewport);
  }
  viewport.content = VIEWPORT_CONTENT;
  const cancelGesture = (event: Event) => {
    if (!insideLightbox(event.target)) event.preventDefault();
  };
  listenCancelable(document, {
    gesturestart: cancelGesture,
    gesturechange: cancelGesture,
    touchmove: (event) => {
      if (event.touches.length > 1 && !insideLightbox(event.target)) event.preventDefault();
    },
  });
}

/** Outside the desktop shell, registers the offline service worker once the page has loaded. */
export function registerServiceWorkerOnLoad(): void {
  window.addEventListener("load", () => {
    if (isDesktopShell() || !("serviceWorker" in navigator)) return;
    navigator.serviceWorker.register("sw.js", { scope: "./" }).catch((error: unknown) => {
      console.error("Service worker setup failed:", error);
    });
  });
}

/** Images cannot be dragged anywhere on the page. */
export function installImageDragGuard(): void {
  document.addEventListener("dragstart", (event) => {
    if (event.target instanceof Element && event.target.closest("img")) event.preventDefault();
  });
}
