import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
} from "react";
import {
  DISMISS_LIGHTBOX_CLICK_EVENT,
  doubleTapView,
  isDoubleTap,
  MOUSE_DRAG_THRESHOLD_PX,
  pinchView,
  PLAIN_VIEW,
  settleView,
  SINGLE_TAP_CLOSE_DELAY_MS,
  SINGLE_TAP_MAX_MS,
  wheelView,
  ZOOM_BADGE_MS,
  zoomBadgeText,
  type LightboxView,
  type PinchStart,
  type Point,
  type Tap,
} from "../../lib/lightboxView";
import { ImagePager } from "../ui/ImagePager";
import { listenCancelable } from "../../hooks/cancelableListeners";

/** How long after a touch ends a click counts as the one the web view derives from it. */
const DERIVED_CLICK_WINDOW_MS = 800;

/** A transparent 1x1 GIF. */
const CLEAR_PIXEL = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

/** A canvas of the bitmap's size showing it; it lays out like a picture of that size. */
function BitmapCanvas({ bitmap, className }: { bitmap: ImageBitmap; className: string }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    // A 2D copy, not a transfer: the bitmap stays usable when the viewer is drawn again.
    canvas.getContext("2d")?.drawImage(bitmap, 0, 0);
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
}

function centreOffset(clientX: number, clientY: number): Point {
  return { x: clientX - window.innerWidth / 2, y: clientY - window.innerHeight / 2 };
}

function touchDistance(a: Touch, b: Touch): number {
  return Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY);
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
}: LightboxViewerProps) {
  const rootRef = useRef<HTMLDivElement>(null);
  const pictureRef = useRef<HTMLDivElement>(null);
  const [view, setViewState] = useState<LightboxView>(PLAIN_VIEW);
  const viewRef = useRef<LightboxView>(PLAIN_VIEW);
  const [badge, setBadge] = useState(false);
  const badgeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [gesture, setGesture] = useState<"none" | "mousePan" | "touchPan" | "pinch">("none");

  const pan = useRef<{ start: Point; from: LightboxView } | null>(null);
  const pinch = useRef<PinchStart | null>(null);
  const lastTap = useRef<Tap | null>(null);
  const pinchedThisTouch = useRef(false);
  const touchOnPicture = useRef(false);
  const touchOnNav = useRef(false);
  const touchWasDoubleTap = useRef(false);
  const touchStartedAt = useRef(0);
  const touchEndedAt = useRef(0);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mouseDragged = useRef(false);
  const ignoreNextClick = useRef(false);
  const menuDismissPending = useRef(false);
  const touchDismissedMenu = useRef(false);

  const cancelBadgeTimer = () => {
    if (badgeTimer.current !== null) clearTimeout(badgeTimer.current);
    badgeTimer.current = null;
  };
  const cancelCloseTimer = () => {
    if (closeTimer.current !== null) clearTimeout(closeTimer.current);
    closeTimer.current = null;
  };

  const applyView = useCallback((next: LightboxView) => {
    const settled = settleView(next.scale, next.x, next.y);
    viewRef.current = settled;
    setViewState(settled);
    cancelBadgeTimer();
    if (settled.scale > 1) {
      setBadge(true);
      badgeTimer.current = setTimeout(() => {
        badgeTimer.current = null;
        setBadge(false);
      }, ZOOM_BADGE_MS);
    } else {
      setBadge(false);
    }
  }, []);

  useEffect(
    () => () => {
      cancelBadgeTimer();
      cancelCloseTimer();
    },
    [],
  );

  useEffect(() => {
    const onDismissClick = () => {
      ignoreNextClick.current = true;
      menuDismissPending.current = true;
    };
    window.addEventListener(DISMISS_LIGHTBOX_CLICK_EVENT, onDismissClick);
    return () => window.removeEventListener(DISMISS_LIGHTBOX_CLICK_EVENT, onDismissClick);
  }, []);

  // Wheel and touch listeners must cancel the page's own zoom and scrolling: attached natively, not passive.
  useEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      applyView(wheelView(viewRef.current, centreOffset(event.clientX, event.clientY), event.deltaY));
    };
    const insidePicture = (target: EventTarget | null) =>
      target instanceof Node && (pictureRef.current?.contains(target) ?? false);
    const insideNav = (target: EventTarget | null) =>
      target instanceof Element && target.closest("[data-lightbox-nav]") !== null;

    const onTouchStart = (event: TouchEvent) => {
      cancelCloseTimer();
      const touches = event.touches;
      if (touches.length >= 2) {
        event.preventDefault();
        pinchedThisTouch.current = true;
        lastTap.current = null;
        pan.current = null;
        const [a, b] = [touches[0], touches[1]];
        pinch.current = {
          distance: touchDistance(a, b),
          view: viewRef.current,
          mid: centreOffset((a.clientX + b.clientX) / 2, (a.clientY + b.clientY) / 2),
        };
        setGesture("pinch");
        return;
      }
      if (touches.length !== 1) return;
      const touch = touches[0];
      const now = Date.now();
      touchStartedAt.current = now;
      touchOnPicture.current = insidePicture(event.target);
      touchOnNav.current = insideNav(event.target);
      touchWasDoubleTap.current = false;
      touchDismissedMenu.current = menuDismissPending.current;
      menuDismissPending.current = false;
      // The previous and next buttons take their own taps: no double tap, no pan.
      if (touchOnNav.current) return;
      if (isDoubleTap(lastTap.current, now, touch.clientX, touch.clientY)) {
        event.preventDefault();
        touchWasDoubleTap.current = true;
        applyView(doubleTapView(viewRef.current, centreOffset(touch.clientX, touch.clientY)));
        lastTap.current = null;
        return;
      }
      lastTap.current = { time: now, x: touch.clientX, y: touch.clientY };
      if (viewRef.current.scale > 1 && touchOnPicture.current) {
        event.preventDefault();
        pan.current = { start: { x: touch.clientX, y: touch.clientY }, from: viewRef.current };
        setGesture("touchPan");
      }
    };

    const onTouchMove = (event: TouchEvent) => {
      const touches = event.touches;
      if (pinch.current && touches.length >= 2) {
        event.preventDefault();
        applyView(pinchView(pinch.current, touchDistance(touches[0], touches[1])));
      } else if (pan.current && touches.length === 1) {
        event.preventDefault();
        const { start, from } = pan.current;
        applyView({
          scale: from.scale,
          x: from.x + touches[0].clientX - start.x,
          y: from.y + touches[0].clientY - start.y,
        });
      }
    };

    const onTouchEnd = (event: TouchEvent) => {
      const left = event.touches.length;
      if (left < 2) pinch.current = null;
      if (left > 0) {
        setGesture(pan.current ? "touchPan" : "none");
        return;
      }
      pan.current = null;
      setGesture("none");
      touchEndedAt.current = Date.now();
      if (pinchedThisTouch.current) {
        pinchedThisTouch.current = false;
        lastTap.current = null;
        return;
      }
      if (event.type === "touchcancel") return;
      const short = Date.now() - touchStartedAt.current < SINGLE_TAP_MAX_MS;
      // A double tap is a zoom, never the single tap that closes the viewer.
      if (!short || touchOnNav.current || touchDismissedMenu.current || touchWasDoubleTap.current) return;
      if (viewRef.current.scale === 1 || !touchOnPicture.current) {
        cancelCloseTimer();
        closeTimer.current = setTimeout(() => {
          closeTimer.current = null;
          onClose();
        }, SINGLE_TAP_CLOSE_DELAY_MS);
      }
    };

    return listenCancelable(root, {
      wheel: onWheel,
      touchstart: onTouchStart,
      touchmove: onTouchMove,
      touchend: onTouchEnd,
      touchcancel: onTouchEnd,
    });
  }, [applyView, onClose]);

  // A mouse pan follows the pointer anywhere in the window until the button is released anywhere.
  const mousePanning = gesture === "mousePan";
  useEffect(() => {
    if (!mousePanning) return;
    const onMove = (event: MouseEvent) => {
      const record = pan.current;
      if (!record) return;
      const dx = event.clientX - record.start.x;
      const dy = event.clientY - record.start.y;
      if (Math.abs(dx) > MOUSE_DRAG_THRESHOLD_PX || Math.abs(dy) > MOUSE_DRAG_THRESHOLD_PX)
        mouseDragged.current = true;
      applyView({ scale: record.from.scale, x: record.from.x + dx, y: record.from.y + dy });
    };
    const onUp = () => {
      pan.current = null;
      setGesture("none");
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    return () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
    };
  }, [mousePanning, applyView]);

  const onMouseDown = (event: ReactMouseEvent<HTMLDivElement>) => {
    if (event.button !== 0 || Date.now() - touchEndedAt.current < DERIVED_CLICK_WINDOW_MS) return;
    mouseDragged.current = false;
    if (viewRef.current.scale > 1) {
      event.preventDefault();
      pan.current = { start: { x: event.clientX, y: event.clientY }, from: viewRef.current };
      setGesture("mousePan");
    }
  };

  const onClick = (event: ReactMouseEvent<HTMLDivElement>) => {
    if (ignoreNextClick.current) {
      ignoreNextClick.current = false;
      event.stopPropagation();
      return;
    }
    // Clicks the web view derives from touches: the touch rules have decided already.
    if (Date.now() - touchEndedAt.current < DERIVED_CLICK_WINDOW_MS) return;
    if (mouseDragged.current) {
      mouseDragged.current = false;
      return;
    }
    const onPicture = event.target instanceof Node && (pictureRef.current?.contains(event.target) ?? false);
    if (onPicture && viewRef.current.scale > 1) return;
    onClose();
  };

  const zoomed = view.scale > 1;
  const badgeText = zoomBadgeText(view.scale);
  const navigable = count > 1 && !zoomed;
  const gestureActive = gesture !== "none";

  return (
    <div
      ref={rootRef}
      data-lightbox-root
      data-no-drag-select
      data-testid="lightbox"
      className="animate-fade-in fixed inset-0 z-[60] flex items-center justify-center bg-black/70 backdrop-blur-sm"
      style={{ cursor: zoomed ? (gestureActive ? "grabbing" : "grab") : "pointer" }}
      onMouseDown={onMouseDown}
      onClick={onClick}
      onDoubleClick={(event) => {
        event.stopPropagation();
        if (viewRef.current.scale > 1) applyView(PLAIN_VIEW);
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
