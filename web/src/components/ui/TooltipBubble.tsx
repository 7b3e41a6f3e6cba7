import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { onDismissTooltips } from "../../hooks/useTooltip";
import { measureElement } from "../../lib/measureElement";

const MARGIN = 8;
const GAP = 8;

export interface TooltipPlacement {
  left: number;
  top: number;
  arrowLeft: number;
  placement: "top" | "bottom";
}

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * Where a bubble of `bubble`'s size goes for an anchor box: centred on the anchor, kept 8 px inside the
 * window horizontally, above the anchor when it fits below the top margin, else below it.
 */
export function placeTooltip(
  anchor: Box,
  bubble: { width: number; height: number },
  windowWidth: number,
): TooltipPlacement {
  const centre = anchor.left + anchor.width / 2;
  const maxLeft = Math.max(MARGIN, windowWidth - bubble.width - MARGIN);
  const left = Math.min(Math.max(centre - bubble.width / 2, MARGIN), maxLeft);
  const above = anchor.top - bubble.height - GAP;
  const placement = above >= MARGIN ? "top" : "bottom";
  const top = placement === "top" ? above : anchor.top + anchor.height + GAP;
  return { left, top, arrowLeft: centre - left, placement };
}

export interface TooltipBubbleProps {
  visible: boolean;
  content: ReactNode;
  className?: string;
}

/** The tooltip of its parent element, drawn at the end of the document body above everything else. */
export function TooltipBubble({ visible, content, className = "" }: TooltipBubbleProps) {
  const marker = useRef<HTMLSpanElement>(null);
  const bubble = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<TooltipPlacement | null>(null);
  const [dismissed, setDismissed] = useState(false);

  // A dismissal hides the bubble until `visible` becomes true again.
  const [seenVisible, setSeenVisible] = useState(visible);
  if (seenVisible !== visible) {
    setSeenVisible(visible);
    if (visible) setDismissed(false);
  }
  const shown = visible && !dismissed;
  // A hidden bubble forgets its place, so that it is placed afresh when shown again.
  const [seenShown, setSeenShown] = useState(shown);
  if (seenShown !== shown) {
    setSeenShown(shown);
    if (!shown) setPosition(null);
  }
  useEffect(() => {
    if (!shown) return;
    return onDismissTooltips(() => setDismissed(true));
  }, [shown]);

  const reposition = useCallback(() => {
    const anchorRect = measureElement(marker.current?.parentElement);
    const bubbleRect = measureElement(bubble.current);
    if (!anchorRect || !bubbleRect || anchorRect.width === 0 || anchorRect.height === 0) {
      setPosition(null);
      return;
    }
    setPosition(placeTooltip(anchorRect, bubbleRect, window.innerWidth));
  }, []);

  useLayoutEffect(() => {
    if (shown) reposition();
  }, [shown, content, reposition]);

  useEffect(() => {
    if (!shown) return;
    window.addEventListener("resize", reposition);
    window.addEventListener("scroll", reposition, true);
    return () => {
      window.removeEventListener("resize", reposition);
      window.removeEventListener("scroll", reposition, true);
    };
  }, [shown, reposition]);

  return (
    <>
      <span ref={marker} hidden aria-hidden="true" />
      {shown &&
        createPortal(
          <div
            ref={bubble}
            role="tooltip"
            data-placement={position?.placement}
            className={`pointer-events-none fixed z-[120] rounded-md bg-gray-800 px-2 py-1 text-xs text-white shadow-lg ${className}`}
            style={{
              left: position?.left ?? 0,
              top: position?.top ?? 0,
              visibility: position ? "visible" : "hidden",
            }}
          >
            {content}
            {position && (
              <span
                aria-hidden="true"
                className={`absolute h-0 w-0 -translate-x-1/2 border-4 border-transparent ${
                  position.placement === "top"
                    ? "top-full border-t-gray-800"
                    : "bottom-full border-b-gray-800"
                }`}
                style={{ left: position.arrowLeft }}
              />
            )}
          </div>,
          document.body,
        )}
    </>
  );
}
