import { useEffect, type RefObject } from "react";
import { listenCancelable } from "./cancelableListeners";
import { useLatest } from "./useLatest";

/** An area where wheel and touch scrolling keep working while the page is locked. */
export type ScrollArea = Element | RefObject<Element | null> | null | undefined;

interface SavedStyles {
  bodyOverflow: string;
  bodyOverscroll: string;
  rootOverscroll: string;
}

// Nested overlays share one lock: the styles in force before the first lock come back after the last.
let activeLocks = 0;
let saved: SavedStyles | null = null;

export const ScrollLock = {
  acquire(): void {
    if (activeLocks === 0) {
      const body = document.body.style;
      const root = document.documentElement.style;
      saved = {
        bodyOverflow: body.overflow,
        bodyOverscroll: body.overscrollBehavior,
        rootOverscroll: root.overscrollBehavior,
      };
      body.overflow = "hidden";
      body.overscrollBehavior = "none";
      root.overscrollBehavior = "none";
    }
    activeLocks += 1;
  },
  release(): void {
    activeLocks = Math.max(0, activeLocks - 1);
    if (activeLocks === 0 && saved) {
      document.body.style.overflow = saved.bodyOverflow;
      document.body.style.overscrollBehavior = saved.bodyOverscroll;
      document.documentElement.style.overscrollBehavior = saved.rootOverscroll;
      saved = null;
    }
  },
  /** Number of locks currently held. */
  count(): number {
    return activeLocks;
  },
};

function resolveArea(area: ScrollArea): Element | null {
  if (!area) return null;
  if (area instanceof Element) return area;
  return area.current ?? null;
}

function insideAny(target: EventTarget | null, areas: ScrollArea[]): boolean {
  if (!(target instanceof Node)) return false;
  return areas.some((area) => resolveArea(area)?.contains(target) ?? false);
}

/**
 * While `locked`, the page does not scroll; wheel and touch scrolling work only inside `allowed`.
 * The listeners must be able to cancel, so they are attached natively as non-passive capture listeners.
 * The allowed areas are read when an event arrives, so passing new ones takes effect at once.
 */
export function useScrollLock(locked: boolean, allowed?: ScrollArea | ScrollArea[]): void {
  const areas = useLatest<ScrollArea[]>(Array.isArray(allowed) ? allowed : allowed ? [allowed] : []);

  useEffect(() => {
    if (!locked) return;
    ScrollLock.acquire();
    const cancelOutside = (event: Event) => {
      if (!insideAny(event.target, areas.current)) event.preventDefault();
    };
    const stop = listenCancelable(document, { wheel: cancelOutside, touchmove: cancelOutside }, true);
    return () => {
      stop();
      ScrollLock.release();
    };
  }, [locked, areas]);
}
