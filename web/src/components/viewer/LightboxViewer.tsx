import { useCallback, useLayoutEffect, useRef, type RefObject } from "react";
import { pictureBands, zoomBadgeText } from "../../lib/lightboxView";
import { ImagePager } from "../ui/ImagePager";
import { useLightboxGestures } from "./useLightboxGestures";

/** A transparent 1x1 GIF. */
const CLEAR_PIXEL = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

/**
 * A canvas of the bitmap's size showing it; it lays out like a picture of that size. A large picture is drawn
 * a band of rows a frame (the first band at once).
 */
function BitmapCanvas({ bitmap, className }: { bitmap: ImageBitmap; className: string }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const context = ref.current?.getContext("2d");
    if (!context) return;
    const { width } = bitmap;
    const bands = pictureBands(width, bitmap.height);
    if (bands.length === 0) return;
    let next = 0;
    let frame = 0;
    const drawBand = () => {
      const band = bands[next++];
      try {
        // A 2D copy, not a transfer: the bitmap stays usable when the viewer is drawn again.
        context.drawImage(bitmap, 0, band.y, width, band.height, 0, band.y, width, band.height);
      } catch {
        return; // the bitmap was released: the viewer has moved on
      }
      if (next < bands.length) frame = requestAnimationFrame(drawBand);
    };
    drawBand();
    return () => cancelAnimationFrame(frame);
  }, [bitmap]);
  return <canvas ref={ref} width={bitmap.width} height={bitmap.height} className={className} />;
}

export interface LightboxViewerProps {
  id: string;
  src: string;
  /** The picture decoded off the page thread; when given it is drawn instead of decoding src here. */
  bitmap?: ImageBitmap | null;
  previewUrl: string;
  position: number;
  count: number;
  onStep: (delta: number) => void;
  onClose: () => void;
  /** Given the viewer's root, the box of the lightbox's layer that holds the focus. */
  layerRef?: RefObject<HTMLDivElement | null>;
}

/**
 * One shown picture of the lightbox with its own zoom state: wheel, pinch and double-tap zoom, mouse and finger
 * pans, the previous and next buttons, and the click and single-tap rules that close it.
 */
export function LightboxViewer({
  id,
  src,
  bitmap = null,
  previewUrl,
  position,
  count,
  onStep,
  onClose,
  layerRef,
}: LightboxViewerProps) {
  const rootRef = useRef<HTMLDivElement>(null);
  const setRoot = useCallback(
    (element: HTMLDivElement | null) => {
      rootRef.current = element;
      if (layerRef) layerRef.current = element;
    },
    [layerRef],
  );
  const pictureRef = useRef<HTMLDivElement>(null);
  const { view, gesture, badge, gestures } = useLightboxGestures(rootRef, pictureRef, onClose);

  const zoomed = view.scale > 1;
  const badgeText = zoomBadgeText(view.scale);
  const navigable = count > 1 && !zoomed;
  const gestureActive = gesture !== "none";

  return (
    <div
      ref={setRoot}
      tabIndex={-1}
      data-lightbox-root
      data-no-drag-select
      data-testid="lightbox"
      className="animate-fade-in fixed inset-0 z-[60] outline-none flex items-center justify-center bg-black/70 backdrop-blur-sm"
      style={{ cursor: zoomed ? (gestureActive ? "grabbing" : "grab") : "pointer" }}
      onMouseDown={(event) => {
        if (gestures.mouseDown(event.button, { x: event.clientX, y: event.clientY })) event.preventDefault();
      }}
      onClick={(event) => {
        const onPicture =
          event.target instanceof Node && (pictureRef.current?.contains(event.target) ?? false);
        if (gestures.click(onPicture)) event.stopPropagation();
      }}
      onDoubleClick={(event) => {
        event.stopPropagation();
        gestures.doubleClick();
      }}
    >
      <div className="animate-zoom-in">
        <div
          ref={pictureRef}
          data-lightbox-picture
          className="relative"
          style={{
            transform: `translate(${view.x}px, ${view.y}px) scale(${view.scale})`,
            transition: gestureActive ? "none" : "transform 0.2s ease-out",
          }}
        >
          {bitmap ? (
            <>
              <BitmapCanvas
                bitmap={bitmap}
                className="block max-h-[85vh] max-w-[85vw] rounded-lg shadow-2xl"
              />
              {/* The picture for the image context menu, which finds pictures by their image id. */}
              <img
                src={CLEAR_PIXEL}
                data-image-id={id}
                alt=""
                draggable={false}
                onDragStart={(event) => event.preventDefault()}
                className="saveable-image absolute inset-0 h-full w-full"
              />
            </>
          ) : (
            <img
              src={src}
              data-image-id={id}
              alt=""
              draggable={false}
              onDragStart={(event) => event.preventDefault()}
              className="saveable-image block max-h-[85vh] max-w-[85vw] rounded-lg object-contain shadow-2xl"
            />
          )}
          {previewUrl && (
            <img
              src={previewUrl}
              alt=""
              aria-hidden="true"
              draggable={false}
              data-lightbox-mask
              className="pointer-events-none absolute inset-0 h-full w-full rounded-lg object-contain"
            />
          )}
        </div>
      </div>
      {navigable && <ImagePager look="viewer" position={position} count={count} onStep={onStep} />}
      {zoomed && badge && badgeText !== null && (
        <div
          data-zoom-badge
          className="pointer-events-none absolute bottom-6 left-1/2 -translate-x-1/2 rounded-full bg-black/60 px-3 py-1 text-sm text-white"
        >
          {badgeText}
        </div>
      )}
    </div>
  );
}
