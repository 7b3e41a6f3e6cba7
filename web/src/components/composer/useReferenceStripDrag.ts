// The reference strip's reordering wired to the page: the drag controller on the tiles' drag events and
// the grid's touch events, the tiles measured in the document, the desktop drag image, and the page kept
// still while a finger drags a ghost.
import {
  useEffect,
  useLayoutEffect,
  useState,
  useSyncExternalStore,
  type DragEvent,
  type RefObject,
} from "react";
import { listenCancelable } from "../../hooks/cancelableListeners";
import { measureElement } from "../../lib/measureElement";
import type { InputImage } from "../../lib/records";
import { useAppStore } from "../../store/appStore";
import { isLeftHalf, ReferenceStripDrag, type ReferenceStripDragHost } from "./referenceStripDrag";

export const TILE_INDEX_ATTRIBUTE = "data-input-image-index";

function tileElement(index: number): Element | null {
  return document.querySelector(`[${TILE_INDEX_ATTRIBUTE}="${index}"]`);
}

function tileIndexOf(target: EventTarget | null): number | null {
  const tile = (target as Element | null)?.closest?.(`[${TILE_INDEX_ATTRIBUTE}]`);
  return tile ? Number(tile.getAttribute(TILE_INDEX_ATTRIBUTE)) : null;
}

const DRAG_IMAGE_SIDE = 52;

/**
 * The picture of the drag image. The web view takes the drag image's snapshot as the drag starts, before a
 * new picture could decode, so the tile's own shown picture is painted into a canvas; only a tile that shows
 * no decoded picture yet gets a picture of its own.
 */
function dragPicture(shown: HTMLImageElement | null, url: string): HTMLElement {
  const side = DRAG_IMAGE_SIDE;
  if (shown && shown.complete && shown.naturalWidth > 0 && shown.naturalHeight > 0) {
    const scale = window.devicePixelRatio || 1;
    const canvas = document.createElement("canvas");
    canvas.width = Math.round(side * scale);
    canvas.height = Math.round(side * scale);
    Object.assign(canvas.style, { width: `${side}px`, height: `${side}px`, display: "block" });
    const context = canvas.getContext("2d");
    if (context) {
      // Cropped to fill, as the tile shows it.
      const crop = Math.min(shown.naturalWidth, shown.naturalHeight);
      const sx = (shown.naturalWidth - crop) / 2;
      const sy = (shown.naturalHeight - crop) / 2;
      context.drawImage(shown, sx, sy, crop, crop, 0, 0, canvas.width, canvas.height);
      return canvas;
    }
  }
  const picture = document.createElement("img");
  const src = shown?.currentSrc || url;
  if (src) picture.src = src;
  Object.assign(picture.style, { width: `${side}px`, height: `${side}px`, objectFit: "cover" });
  return picture;
}

const RELEASE_EVENTS = ["mouseup", "pointerup", "dragend"] as const;

interface DomHost extends ReferenceStripDragHost {
  showDragImage(event: DragEvent<HTMLDivElement>, url: string): void;
}

function domHost(ghostUrl: (image: InputImage) => string): DomHost {
  let dragImage: HTMLElement | null = null;
  const removeDragImage = () => {
    dragImage?.remove();
    dragImage = null;
  };
  return {
    firstTileRect: () => measureElement(tileElement(0)),
    slotAt: (x, y) => {
      const under = document.elementFromPoint?.(x, y) ?? null;
      const tile = under?.closest(`[${TILE_INDEX_ATTRIBUTE}]`) ?? null;
      if (!tile) return null;
      const index = Number(tile.getAttribute(TILE_INDEX_ATTRIBUTE));
      const rect = measureElement(tile);
      if (!Number.isInteger(index) || !rect) return null;
      return isLeftHalf(rect, x) ? index : index + 1;
    },
    ghostUrl,
    moveImage: (from, to) => useAppStore.getState().moveInputImage(from, to),
    onNextRelease: (release) => {
      const stop = () => {
        for (const name of RELEASE_EVENTS) window.removeEventListener(name, onRelease);
      };
      const onRelease = () => {
        stop();
        release();
      };
      for (const name of RELEASE_EVENTS) window.addEventListener(name, onRelease);
      return stop;
    },
    removeDragImage,
    showDragImage: (event, url) => {
      removeDragImage();
      const ghost = document.createElement("div");
      Object.assign(ghost.style, {
        position: "fixed",
        left: "-1000px",
        top: "-1000px",
        width: `${DRAG_IMAGE_SIDE}px`,
        height: `${DRAG_IMAGE_SIDE}px`,
        borderRadius: "12px",
        overflow: "hidden",
        boxShadow: "0 4px 12px rgba(0,0,0,0.25)",
      });
      ghost.appendChild(dragPicture(event.currentTarget.querySelector("img"), url));
      document.body.appendChild(ghost);
      dragImage = ghost;
      event.dataTransfer.setDragImage?.(ghost, 26, 26);
    },
  };
}

/**
 * The strip's drag state and the handlers for its tiles; `grid` is the strip's grid (shown while `shown`),
 * whose touch events are listened to natively so that a move can cancel the page's scrolling.
 */
export function useReferenceStripDrag(
  references: readonly InputImage[],
  maskTargetId: string | undefined,
  ghostUrl: (image: InputImage) => string,
  grid: RefObject<HTMLDivElement | null>,
  shown: boolean,
) {
  const [{ drag, host }] = useState(() => {
    const host = domHost(ghostUrl);
    return { host, drag: new ReferenceStripDrag(host) };
  });
  const state = useSyncExternalStore(drag.subscribe, () => drag.snapshot);

  // Gestures read the tiles as last shown.
  useLayoutEffect(() => drag.setTiles(references, maskTargetId));

  useEffect(() => () => drag.dispose(), [drag]);

  // The ghost under the finger keeps the page still while it exists.
  const ghostShown = state.touchGhost !== null;
  useEffect(() => {
    if (!ghostShown) return;
    const body = document.body.style;
    const overflow = body.overflow;
    const overscroll = body.overscrollBehavior;
    body.overflow = "hidden";
    body.overscrollBehavior = "none";
    return () => {
      body.overflow = overflow;
      body.overscrollBehavior = overscroll;
    };
  }, [ghostShown]);

  useEffect(() => {
    const element = grid.current;
    if (!shown || !element) return;
    return listenCancelable(element, {
      touchstart: (event) => {
        const index = tileIndexOf(event.target);
        const touch = event.touches[0];
        if (index === null || !touch) return;
        drag.touchStart(index, touch.clientX, touch.clientY);
      },
      touchmove: (event) => {
        const touch = event.touches[0];
        if (touch && drag.touchMove(touch.clientX, touch.clientY)) event.preventDefault();
      },
      touchend: (event) => {
        if (drag.touchEnd()) event.preventDefault();
      },
      touchcancel: () => drag.touchCancel(),
    });
  }, [shown, grid, drag]);

  const onDragStart = (event: DragEvent<HTMLDivElement>, index: number, image: InputImage) => {
    if (!drag.dragStart(index)) {
      event.preventDefault();
      return;
    }
    const transfer = event.dataTransfer;
    transfer.effectAllowed = "move";
    transfer.setData("text/plain", String(index));
    host.showDragImage(event, ghostUrl(image));
  };

  const onDragOver = (event: DragEvent<HTMLDivElement>, index: number) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = "move";
    drag.dragOver(index, measureElement(event.currentTarget), event.clientX);
  };

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    const data = event.dataTransfer.getData("text/plain");
    const parsed = data.trim() === "" ? Number.NaN : Number(data);
    drag.drop(Number.isInteger(parsed) ? parsed : null);
  };

  return {
    ...state,
    onDragStart,
    onDragOver,
    onDrop,
    onDragEnd: drag.reset,
    onMouseLeave: drag.hideHint,
    clickSuppressed: () => drag.clickSuppressed,
  };
}
