import { useEffect, useState, useSyncExternalStore, type RefObject } from "react";
import { usePanZoom } from "../../hooks/usePanZoom";
import { listenCancelable } from "../../hooks/cancelableListeners";
import { DISMISS_LIGHTBOX_CLICK_EVENT, LIGHTBOX_PAN_ZOOM } from "../../lib/lightboxView";
import { LightboxGestures, type LightboxGestureHost } from "../../lib/lightboxViewGestures";
import type { Point } from "../../lib/panZoom";

const host: LightboxGestureHost = {
  now: () => Date.now(),
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
  frameOf: (client) => ({ x: client.x - window.innerWidth / 2, y: client.y - window.innerHeight / 2 }),
};

function clientPoints(touches: TouchList): Point[] {
  return Array.from(touches, (touch) => ({ x: touch.clientX, y: touch.clientY }));
}

/**
 * The lightbox viewer's gestures wired to the page: the wheel and touches on the root (attached natively,
 * since they must cancel the page's own zoom and scrolling), a mouse pan followed anywhere in the window,
 * and the context menu's word that its dismissing click is not the viewer's.
 */
export function useLightboxGestures(
  rootRef: RefObject<HTMLElement | null>,
  pictureRef: RefObject<HTMLElement | null>,
  onClose: () => void,
) {
  const { view, controller } = usePanZoom(LIGHTBOX_PAN_ZOOM);
  const [gestures] = useState(() => new LightboxGestures(controller, host));
  const state = useSyncExternalStore(
    gestures.subscribe,
    () => gestures.snapshot,
    () => gestures.snapshot,
  );

  useEffect(() => gestures.setClose(onClose), [gestures, onClose]);
  useEffect(() => gestures.attach(), [gestures]);

  useEffect(() => {
    const onDismissClick = () => gestures.dismissNextClick();
    window.addEventListener(DISMISS_LIGHTBOX_CLICK_EVENT, onDismissClick);
    return () => window.removeEventListener(DISMISS_LIGHTBOX_CLICK_EVENT, onDismissClick);
  }, [gestures]);

  useEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      gestures.wheel({ x: event.clientX, y: event.clientY }, event.deltaY);
    };
    const onTouchStart = (event: TouchEvent) => {
      const target = event.target;
      const handled = gestures.touchStart({
        touches: clientPoints(event.touches),
        onPicture: target instanceof Node && (pictureRef.current?.contains(target) ?? false),
        onNav: target instanceof Element && target.closest("[data-lightbox-nav]") !== null,
      });
      if (handled) event.preventDefault();
    };
    const onTouchMove = (event: TouchEvent) => {
      if (gestures.touchMove(clientPoints(event.touches))) event.preventDefault();
    };
    const onTouchEnd = (event: TouchEvent) =>
      gestures.touchEnd(event.touches.length, event.type === "touchcancel");
    return listenCancelable(root, {
      wheel: onWheel,
      touchstart: onTouchStart,
      touchmove: onTouchMove,
      touchend: onTouchEnd,
      touchcancel: onTouchEnd,
    });
  }, [gestures, rootRef, pictureRef]);

  const mousePanning = state.gesture === "mousePan";
  useEffect(() => {
    if (!mousePanning) return;
    const onMove = (event: MouseEvent) => gestures.mouseMove({ x: event.clientX, y: event.clientY });
    const onUp = () => gestures.mouseUp();
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    return () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
    };
  }, [mousePanning, gestures]);

  return { view, gesture: state.gesture, badge: state.badge, gestures };
}
