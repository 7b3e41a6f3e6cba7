import { useRef, useState, type TouchEvent } from "react";

export const HANDLE_SWIPE_PX = 30;
export const HANDLE_MOVED_PX = 10;
export const TOUCH_CLICK_WINDOW_MS = 600;

/**
 * The narrow layout's handle: a tap or a click toggles the collapsed state, a swipe down collapses and a
 * swipe up expands. The click a tap brings after it is ignored, so the tap does not toggle twice.
 */
export function useCollapseHandle(now: () => number = Date.now) {
  const [collapsed, setCollapsed] = useState(false);
  const touch = useRef<{ startY: number; moved: boolean } | null>(null);
  const lastTouchEnd = useRef(Number.NEGATIVE_INFINITY);

  const onTouchStart = (event: TouchEvent) => {
    touch.current = { startY: event.touches[0]?.clientY ?? 0, moved: false };
  };
  const onTouchMove = (event: TouchEvent) => {
    const record = touch.current;
    const point = event.touches[0];
    if (!record || !point) return;
    const distance = point.clientY - record.startY;
    if (Math.abs(distance) > HANDLE_MOVED_PX) record.moved = true;
    if (distance > HANDLE_SWIPE_PX) setCollapsed(true);
    else if (distance < -HANDLE_SWIPE_PX) setCollapsed(false);
  };
  const onTouchEnd = (event: TouchEvent) => {
    const record = touch.current;
    touch.current = null;
    lastTouchEnd.current = now();
    // The tap's own click would toggle a second time.
    event.preventDefault();
    if (record && !record.moved) setCollapsed((current) => !current);
  };
  const onClick = () => {
    if (now() - lastTouchEnd.current < TOUCH_CLICK_WINDOW_MS) return;
    setCollapsed((current) => !current);
  };

  return { collapsed, handlers: { onClick, onTouchStart, onTouchMove, onTouchEnd } };
}
