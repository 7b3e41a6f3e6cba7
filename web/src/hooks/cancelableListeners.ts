// Wheel, touch and gesture listeners that may cancel their events must be
// attached natively with { passive: false } (React's own are passive). This is
// the one place that does it.

interface CancelableEventMap {
  wheel: WheelEvent;
  touchstart: TouchEvent;
  touchmove: TouchEvent;
  touchend: TouchEvent;
  touchcancel: TouchEvent;
  gesturestart: Event;
  gesturechange: Event;
}

export type CancelableHandlers = { [K in keyof CancelableEventMap]?: (event: CancelableEventMap[K]) => void };

/** Attaches the handlers to the target as non-passive listeners; returns the function that detaches them. */
export function listenCancelable(
  target: EventTarget,
  handlers: CancelableHandlers,
  capture = false,
): () => void {
  const options: AddEventListenerOptions = { capture, passive: false };
  const entries = Object.entries(handlers) as [keyof CancelableEventMap, EventListener][];
  for (const [type, handler] of entries) target.addEventListener(type, handler, options);
  return () => {
    for (const [type, handler] of entries) target.removeEventListener(type, handler, options);
  };
}
