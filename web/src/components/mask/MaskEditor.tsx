import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { failureMessage } from "../../lib/failureMessage";
import { storeMaskTarget } from "../../engine/maskActions";
import { useEscapeClose } from "../../hooks/useEscapeClose";
import { useScrollLock } from "../../hooks/useScrollLock";
import { canvasToBlob, CanvasTexts, loadImageElement } from "../../lib/canvasImage";
import { loadFullImage, rememberFullImage } from "../../lib/imageCache";
import {
  altWheelView,
  BRUSH_DEFAULT,
  BRUSH_MAX,
  BRUSH_MIN,
  brushScreenRadius,
  clampView,
  CURSOR_ARM_PX,
  initialView,
  MASK_RATIO_TOLERANCE,
  MASK_TINT,
  NARROW_SCREEN_QUERY,
  pictureBoxSize,
  pinchMaskView,
  PLAIN_MASK_VIEW,
  replaceInputInPlace,
  UNDO_DEPTH,
  viewDiffersFromPlain,
  type BoxPoint,
  type MaskPinchStart,
  type MaskView,
} from "../../lib/maskEditorModel";
import { MaskUndoHistory, type PixelPatch, type PixelRect } from "../../lib/maskUndoHistory";
import {
  prepareWorkingImage,
  readBlobAsDataUrl,
  resizeToastText,
  type WorkingImage,
} from "../../lib/maskWorkingImage";
import { useAppStore } from "../../store/appStore";
import {
  CloseIcon,
  TrashIcon,
  BrushIcon,
  EraserIcon,
  HelpIcon,
  RedoIcon,
  ResetViewIcon,
  UndoIcon,
} from "../ui/icons";
import { listenCancelable } from "../../hooks/cancelableListeners";

export const MaskEditorTexts = {
  title: "编辑遮罩",
  help: "根据官方文档说明，此功能仅基于提示词，无法完全控制模型编辑区域",
  loading: "正在载入图片...",
  missingPicture: "图片已不存在，无法编辑遮罩",
  draftReset: "遮罩草稿加载失败，已重置为空白遮罩：",
  saved: "遮罩已保存",
  removed: "已移除遮罩",
  sizeMismatch: "遮罩尺寸与当前图片不一致",
  removeTitle: "移除遮罩",
  removeMessage: "确定要撤销对这张图片的所有涂抹并移除遮罩吗？",
} as const;

type Tool = "brush" | "eraser";

const HELP_TOUCH_HOLD_MS = 450;
const TOOLBAR_ROOM_NARROW_PX = 76;
const TOOLBAR_ROOM_WIDE_PX = 100;
const WIDE_STAGE_QUERY = "(min-width: 640px)";
const POPOVER_GAP_PX = 8;
// The brush-size slider's track length and thickness (h-40 by w-6).
const SLIDER_LENGTH_PX = 160;
const SLIDER_THICKNESS_PX = 24;

function matches(query: string): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(query).matches;
}

function context2d(canvas: HTMLCanvasElement | null, readOften = false): CanvasRenderingContext2D {
  const context = canvas?.getContext("2d", readOften ? { willReadFrequently: true } : undefined);
  if (!context) throw new Error(CanvasTexts.noCanvas);
  return context;
}

function fillWhite(context: CanvasRenderingContext2D): void {
  const { width, height } = context.canvas;
  context.save();
  context.globalCompositeOperation = "source-over";
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, width, height);
  context.restore();
}

interface PointerPoint {
  x: number;
  y: number;
}

/** The full-screen editor of the edit mask of the reference image named by `maskEditorImageId`. */
export function MaskEditor() {
  const imageId = useAppStore((state) => state.maskEditorImageId);
  const maskDraft = useAppStore((state) => state.maskDraft);
  const setMaskEditorImageId = useAppStore((state) => state.setMaskEditorImageId);
  const open = imageId !== null;

  // Tool and size outlive closing; everything else belongs to one opening.
  const [tool, setTool] = useState<Tool>("brush");
  const [brushSize, setBrushSize] = useState(BRUSH_DEFAULT);
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [working, setWorking] = useState<WorkingImage | null>(null);
  const [view, setView] = useState<MaskView>(PLAIN_MASK_VIEW);
  const [history] = useState(() => new MaskUndoHistory(UNDO_DEPTH));
  // The history is mutable; its version only re-renders the undo and redo buttons.
  const [, setHistoryVersion] = useState(0);
  const [altHeld, setAltHeld] = useState(false);
  const [altPanning, setAltPanning] = useState(false);
  const [hoverPoint, setHoverPoint] = useState<PointerPoint | null>(null);
  const [popoverOpen, setPopoverOpen] = useState(false);
  const [helpShown, setHelpShown] = useState(false);
  const [stageSize, setStageSize] = useState({ width: 0, height: 0 });

  const stageRef = useRef<HTMLDivElement>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const pictureCanvas = useRef<HTMLCanvasElement>(null);
  const tintCanvas = useRef<HTMLCanvasElement>(null);
  const maskCanvas = useRef<HTMLCanvasElement>(null);
  const cursorCanvas = useRef<HTMLCanvasElement>(null);
  const sizeButtonRef = useRef<HTMLButtonElement>(null);
  const popoverRef = useRef<HTMLDivElement>(null);

  const openingToken = useRef(0);
  const openingCounter = useRef(0);
  const saveSequence = useRef(0);
  const tintFrame = useRef<number | null>(null);
  const viewRef = useRef<MaskView>(PLAIN_MASK_VIEW);
  const activePointers = useRef(new Map<number, PointerPoint>());
  const drawing = useRef<{ pointerId: number; last: PointerPoint } | null>(null);
  const pinch = useRef<MaskPinchStart | null>(null);
  const altPan = useRef<{ pointerId: number; start: PointerPoint; view: MaskView } | null>(null);
  const helpTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const toolRef = useRef(tool);
  toolRef.current = tool;
  const sizeRef = useRef(brushSize);
  sizeRef.current = brushSize;

  const ready = open && working !== null && !loading;
  const readyRef = useRef(false);
  readyRef.current = ready;
  const savingRef = useRef(false);
  savingRef.current = saving;

  const narrowToolbar = !matches(WIDE_STAGE_QUERY);
  const available = {
    width: Math.max(0, stageSize.width - 32),
    height: Math.max(
      0,
      stageSize.height - (narrowToolbar ? TOOLBAR_ROOM_NARROW_PX : TOOLBAR_ROOM_WIDE_PX) - 16,
    ),
  };
  const box = pictureBoxSize(available, working);
  const boxRefSize = useRef(box);
  boxRefSize.current = box;

  const applyView = useCallback((next: MaskView) => {
    const clamped = clampView(next, boxRefSize.current.width, boxRefSize.current.height);
    viewRef.current = clamped;
    setView(clamped);
  }, []);

  const close = useCallback(() => setMaskEditorImageId(null), [setMaskEditorImageId]);
  const toast = (message: string, type: "success" | "error" | "info") =>
    useAppStore.getState().showToast(message, type);

  useEscapeClose(open, () => {
    if (!savingRef.current) close();
  });
  useScrollLock(open);

  // The tint: on the next animation frame (requests merged), blue exactly where the mask is transparent.
  const scheduleTint = useCallback(() => {
    if (tintFrame.current !== null) return;
    tintFrame.current = requestAnimationFrame(() => {
      tintFrame.current = null;
      const tint = tintCanvas.current;
      const mask = maskCanvas.current;
      const context = tint?.getContext("2d");
      if (!tint || !mask || !context) return;
      context.save();
      context.clearRect(0, 0, tint.width, tint.height);
      context.globalCompositeOperation = "source-over";
      context.fillStyle = MASK_TINT;
      context.fillRect(0, 0, tint.width, tint.height);
      context.globalCompositeOperation = "destination-out";
      context.drawImage(mask, 0, 0);
      context.restore();
    });
  }, []);

  const resetInteraction = useCallback(() => {
    if (tintFrame.current !== null) cancelAnimationFrame(tintFrame.current);
    tintFrame.current = null;
    activePointers.current.clear();
    drawing.current = null;
    pinch.current = null;
    altPan.current = null;
    setAltPanning(false);
    setHoverPoint(null);
    viewRef.current = PLAIN_MASK_VIEW;
    setView(PLAIN_MASK_VIEW);
    history.clear();
    setHistoryVersion((version) => version + 1);
  }, [history]);

  // Opening, and again whenever the id or the mask draft changes while open.
  useEffect(() => {
    if (imageId === null) {
      openingToken.current = 0;
      resetInteraction();
      setWorking(null);
      setLoading(false);
      setPopoverOpen(false);
      setHelpShown(false);
      return;
    }
    const token = ++openingCounter.current;
    openingToken.current = token;
    const current = () => openingToken.current === token;
    setLoading(true);
    setWorking(null);
    resetInteraction();
    const draft = maskDraft && maskDraft.targetImageId === imageId ? maskDraft : null;

    (async () => {
      try {
        const source = await loadFullImage(imageId);
        if (!current()) return;
        if (!source) {
          toast(MaskEditorTexts.missingPicture, "error");
          close();
          return;
        }
        const prepared = await prepareWorkingImage(source);
        if (!current()) return;
        const picture = await loadImageElement(prepared.dataUrl);
        if (!current()) return;
        const pictureContext = context2d(pictureCanvas.current);
        const maskContext = context2d(maskCanvas.current, true);
        for (const canvas of [pictureCanvas.current!, tintCanvas.current!, maskCanvas.current!]) {
          canvas.width = prepared.width;
          canvas.height = prepared.height;
        }
        pictureContext.drawImage(picture, 0, 0, prepared.width, prepared.height);
        fillWhite(maskContext);
        if (draft) {
          try {
            const mask = await loadImageElement(draft.maskDataUrl);
            if (!current()) return;
            const maskRatio = mask.naturalWidth / mask.naturalHeight;
            const canvasRatio = prepared.width / prepared.height;
            if (!(Math.abs(maskRatio - canvasRatio) <= MASK_RATIO_TOLERANCE)) {
              throw new Error(MaskEditorTexts.sizeMismatch);
            }
            maskContext.clearRect(0, 0, prepared.width, prepared.height);
            maskContext.imageSmoothingEnabled = true;
            maskContext.imageSmoothingQuality = "high";
            maskContext.drawImage(mask, 0, 0, prepared.width, prepared.height);
          } catch (failure) {
            if (!current()) return;
            fillWhite(maskContext);
            toast(`${MaskEditorTexts.draftReset}${failureMessage(failure)}`, "error");
          }
        }
        const loaded = maskContext.getImageData(0, 0, prepared.width, prepared.height);
        history.reset(loaded.data, prepared.width, prepared.height);
        scheduleTint();
        setWorking(prepared);
        if (prepared.resized) toast(resizeToastText(prepared), "info");
        requestAnimationFrame(() => {
          if (current()) applyFirstView.current();
        });
      } catch (failure) {
        if (!current()) return;
        toast(failureMessage(failure), "error");
        close();
      } finally {
        if (current()) setLoading(false);
      }
    })();
    // The opening depends on the id and the draft only; the helpers it calls are stable.
  }, [imageId, maskDraft]);

  const applyFirstView = useRef(() => {});
  applyFirstView.current = () => {
    const { width, height } = boxRefSize.current;
    const stageHeight = stageRef.current?.clientHeight ?? 0;
    applyView(initialView(matches(NARROW_SCREEN_QUERY), width, height, stageHeight));
  };

  // The stage's size decides the picture box; a new box size clamps the view again.
  useLayoutEffect(() => {
    const stage = stageRef.current;
    if (!open || !stage) return;
    const measure = () => setStageSize({ width: stage.clientWidth, height: stage.clientHeight });
    measure();
    if (typeof ResizeObserver === "undefined") {
      window.addEventListener("resize", measure);
      return () => window.removeEventListener("resize", measure);
    }
    const observer = new ResizeObserver(measure);
    observer.observe(stage);
    return () => observer.disconnect();
  }, [open]);
  useEffect(() => {
    applyView(viewRef.current);
  }, [box.width, box.height, applyView]);

  // Alt: held while any key is pressed with it, cleared on its release or when the window loses focus.
  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.altKey) setAltHeld(true);
    };
    const onKeyUp = (event: KeyboardEvent) => {
      if (event.key === "Alt") setAltHeld(false);
    };
    const onBlur = () => setAltHeld(false);
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("keyup", onKeyUp);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("keyup", onKeyUp);
      window.removeEventListener("blur", onBlur);
      setAltHeld(false);
    };
  }, [open]);

  // Alt + wheel zooms about the pointer; it must cancel the page's scrolling, so it is attached natively.
  useEffect(() => {
    const target = boxRef.current;
    if (!open || !target) return;
    const onWheel = (event: WheelEvent) => {
      if (!event.altKey || !readyRef.current || savingRef.current) return;
      event.preventDefault();
      const rect = target.getBoundingClientRect();
      const point = { x: event.clientX - rect.left, y: event.clientY - rect.top };
      applyView(
        altWheelView(
          viewRef.current,
          point,
          event.deltaY,
          boxRefSize.current.width,
          boxRefSize.current.height,
        ),
      );
    };
    return listenCancelable(target, { wheel: onWheel });
  }, [open, applyView]);

  // The size popover closes on any press outside it and its button.
  useEffect(() => {
    if (!popoverOpen) return;
    const onPress = (event: PointerEvent | MouseEvent) => {
      const target = event.target;
      if (!(target instanceof Node)) return;
      if (sizeButtonRef.current?.contains(target) || popoverRef.current?.contains(target)) return;
      setPopoverOpen(false);
    };
    document.addEventListener("pointerdown", onPress, true);
    document.addEventListener("mousedown", onPress, true);
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      document.removeEventListener("mousedown", onPress, true);
    };
  }, [popoverOpen]);

  useEffect(
    () => () => {
      if (helpTimer.current !== null) clearTimeout(helpTimer.current);
    },
    [],
  );

  // --- Painting ---------------------------------------------------------------------------------------

  const workingPoint = (clientX: number, clientY: number): PointerPoint => {
    const canvas = maskCanvas.current!;
    const rect = canvas.getBoundingClientRect();
    return {
      x: rect.width > 0 ? ((clientX - rect.left) / rect.width) * canvas.width : 0,
      y: rect.height > 0 ? ((clientY - rect.top) / rect.height) * canvas.height : 0,
    };
  };

  const paintContext = (): CanvasRenderingContext2D | null => {
    const context = maskCanvas.current?.getContext("2d", { willReadFrequently: true }) ?? null;
    if (!context) return null;
    context.globalCompositeOperation = toolRef.current === "brush" ? "destination-out" : "source-over";
    context.fillStyle = "#ffffff";
    context.strokeStyle = "#ffffff";
    return context;
  };

  // The area the stroke in progress has painted, in working-image pixels, antialiased edges included.
  const strokeArea = useRef<PixelRect | null>(null);
  const touchArea = (point: PointerPoint) => {
    const canvas = maskCanvas.current;
    if (!canvas) return;
    const reach = sizeRef.current / 2 + 2;
    const left = Math.max(0, Math.floor(point.x - reach));
    const top = Math.max(0, Math.floor(point.y - reach));
    const right = Math.min(canvas.width, Math.ceil(point.x + reach));
    const bottom = Math.min(canvas.height, Math.ceil(point.y + reach));
    const area = strokeArea.current;
    const x = area ? Math.min(area.x, left) : left;
    const y = area ? Math.min(area.y, top) : top;
    const endX = area ? Math.max(area.x + area.width, right) : right;
    const endY = area ? Math.max(area.y + area.height, bottom) : bottom;
    strokeArea.current = { x, y, width: Math.max(0, endX - x), height: Math.max(0, endY - y) };
  };

  const paintDab = (point: PointerPoint) => {
    const context = paintContext();
    if (!context) return;
    touchArea(point);
    context.beginPath();
    context.arc(point.x, point.y, sizeRef.current / 2, 0, Math.PI * 2);
    context.fill();
    context.globalCompositeOperation = "source-over";
    scheduleTint();
  };

  const paintSegment = (from: PointerPoint, to: PointerPoint) => {
    const context = paintContext();
    if (!context) return;
    touchArea(from);
    touchArea(to);
    context.lineWidth = sizeRef.current;
    context.lineCap = "round";
    context.lineJoin = "round";
    context.beginPath();
    context.moveTo(from.x, from.y);
    context.lineTo(to.x, to.y);
    context.stroke();
    context.globalCompositeOperation = "source-over";
    scheduleTint();
  };

  const putPixels = (patch: PixelPatch) => {
    const context = maskCanvas.current?.getContext("2d", { willReadFrequently: true });
    if (!context) return;
    const { rect, pixels } = patch;
    if (rect.width > 0 && rect.height > 0) {
      const image = context.createImageData(rect.width, rect.height);
      image.data.set(pixels);
      context.putImageData(image, rect.x, rect.y);
    }
    scheduleTint();
  };

  const pushSnapshot = () => {
    strokeArea.current = null;
    history.push();
    setHistoryVersion((version) => version + 1);
  };

  // The change begun by the last snapshot is done: its undo step keeps only what the change touched.
  const settleSnapshot = (whole = false) => {
    const canvas = maskCanvas.current;
    const context = canvas?.getContext("2d", { willReadFrequently: true });
    if (!canvas || !context) return;
    const area = whole
      ? { x: 0, y: 0, width: canvas.width, height: canvas.height }
      : (strokeArea.current ?? { x: 0, y: 0, width: 0, height: 0 });
    strokeArea.current = null;
    const pixels =
      area.width > 0 && area.height > 0
        ? context.getImageData(area.x, area.y, area.width, area.height).data
        : new Uint8ClampedArray(0);
    history.settle(area, pixels);
  };

  const cancelStroke = () => {
    if (!drawing.current) return;
    drawing.current = null;
    const patch = history.dropLast(strokeArea.current ?? { x: 0, y: 0, width: 0, height: 0 });
    strokeArea.current = null;
    if (patch) putPixels(patch);
    setHistoryVersion((version) => version + 1);
  };

  const boxPoint = (point: PointerPoint): BoxPoint => {
    const rect = boxRef.current?.getBoundingClientRect();
    return { x: point.x - (rect?.left ?? 0), y: point.y - (rect?.top ?? 0) };
  };

  const startPinch = () => {
    const [a, b] = [...activePointers.current.values()];
    const pa = boxPoint(a);
    const pb = boxPoint(b);
    pinch.current = {
      view: viewRef.current,
      centroid: { x: (pa.x + pb.x) / 2, y: (pa.y + pb.y) / 2 },
      distance: Math.hypot(pa.x - pb.x, pa.y - pb.y),
    };
  };

  const capture = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    try {
      event.currentTarget.setPointerCapture?.(event.pointerId);
    } catch {
      // A pointer that is already gone cannot be captured; its release still arrives.
    }
  };

  const onPointerDown = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    if (!readyRef.current || savingRef.current) return;
    if (event.pointerType !== "touch" && event.button !== 0) return;
    event.preventDefault();
    setPopoverOpen(false);
    if (event.altKey) {
      capture(event);
      altPan.current = {
        pointerId: event.pointerId,
        start: { x: event.clientX, y: event.clientY },
        view: viewRef.current,
      };
      setAltPanning(true);
      return;
    }
    activePointers.current.set(event.pointerId, { x: event.clientX, y: event.clientY });
    capture(event);
    if (activePointers.current.size >= 2) {
      cancelStroke();
      startPinch();
      return;
    }
    const point = workingPoint(event.clientX, event.clientY);
    pushSnapshot();
    drawing.current = { pointerId: event.pointerId, last: point };
    paintDab(point);
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    if (event.pointerType !== "touch") {
      const stage = stageRef.current?.getBoundingClientRect();
      setHoverPoint({ x: event.clientX - (stage?.left ?? 0), y: event.clientY - (stage?.top ?? 0) });
    }
    const pan = altPan.current;
    if (pan && pan.pointerId === event.pointerId) {
      applyView({
        ...pan.view,
        x: pan.view.x + event.clientX - pan.start.x,
        y: pan.view.y + event.clientY - pan.start.y,
      });
      return;
    }
    if (activePointers.current.has(event.pointerId)) {
      activePointers.current.set(event.pointerId, { x: event.clientX, y: event.clientY });
      const start = pinch.current;
      if (start && activePointers.current.size >= 2) {
        const [a, b] = [...activePointers.current.values()].map(boxPoint);
        applyView(
          pinchMaskView(
            start,
            { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 },
            Math.hypot(a.x - b.x, a.y - b.y),
            boxRefSize.current.width,
            boxRefSize.current.height,
          ),
        );
        return;
      }
    }
    const stroke = drawing.current;
    if (stroke && stroke.pointerId === event.pointerId && readyRef.current && !savingRef.current) {
      const point = workingPoint(event.clientX, event.clientY);
      paintSegment(stroke.last, point);
      stroke.last = point;
    }
  };

  const onPointerEnd = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    if (drawing.current?.pointerId === event.pointerId) {
      drawing.current = null;
      settleSnapshot();
    }
    if (altPan.current?.pointerId === event.pointerId) {
      altPan.current = null;
      setAltPanning(false);
    }
    if (!activePointers.current.delete(event.pointerId)) return;
    if (activePointers.current.size >= 2) startPinch();
    else pinch.current = null;
  };

  // --- Cursor -----------------------------------------------------------------------------------------

  const visibleCentre = (): PointerPoint | null => {
    const stage = stageRef.current?.getBoundingClientRect();
    const picture = boxRef.current?.getBoundingClientRect();
    if (!stage || !picture || picture.width === 0) return null;
    return {
      x: picture.left + picture.width / 2 - stage.left,
      y: picture.top + picture.height / 2 - stage.top,
    };
  };
  const cursorPoint = altHeld ? null : (hoverPoint ?? (popoverOpen ? visibleCentre() : null));
  const cursorRadius = brushScreenRadius(brushSize, box.width, working?.width ?? 0, view.scale);

  useLayoutEffect(() => {
    const canvas = cursorCanvas.current;
    if (!canvas || !open) return;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(stageSize.width * ratio);
    const height = Math.round(stageSize.height * ratio);
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const context = canvas.getContext("2d");
    if (!context) return;
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.clearRect(0, 0, canvas.width, canvas.height);
    if (!cursorPoint || !ready) return;
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    const { x, y } = cursorPoint;
    const ring = (radius: number, colour: string) => {
      context.beginPath();
      context.arc(x, y, Math.max(0, radius), 0, Math.PI * 2);
      context.strokeStyle = colour;
      context.lineWidth = 1;
      context.stroke();
    };
    ring(cursorRadius + 1, "rgba(0, 0, 0, 0.4)");
    ring(cursorRadius - 1, "rgba(0, 0, 0, 0.4)");
    ring(cursorRadius, "rgba(255, 255, 255, 0.9)");
    for (const colour of ["rgba(255, 255, 255, 0.95)", "rgba(0, 0, 0, 0.55)"]) {
      context.beginPath();
      context.moveTo(x - CURSOR_ARM_PX, y);
      context.lineTo(x + CURSOR_ARM_PX, y);
      context.moveTo(x, y - CURSOR_ARM_PX);
      context.lineTo(x, y + CURSOR_ARM_PX);
      context.strokeStyle = colour;
      context.lineWidth = 1;
      context.stroke();
    }
  });

  // --- Actions ----------------------------------------------------------------------------------------

  const undo = () => {
    if (drawing.current) return;
    const patch = history.stepBack();
    if (patch) putPixels(patch);
    setHistoryVersion((version) => version + 1);
  };
  const redo = () => {
    if (drawing.current) return;
    const patch = history.stepForward();
    if (patch) putPixels(patch);
    setHistoryVersion((version) => version + 1);
  };
  const clearMask = () => {
    const context = maskCanvas.current?.getContext("2d", { willReadFrequently: true });
    if (!context) return;
    pushSnapshot();
    fillWhite(context);
    settleSnapshot(true);
    scheduleTint();
  };

  const removeMask = () => {
    useAppStore.getState().setConfirmDialog({
      title: MaskEditorTexts.removeTitle,
      message: MaskEditorTexts.removeMessage,
      tone: "danger",
      action: () => {
        const store = useAppStore.getState();
        store.clearMaskDraft();
        store.setMaskEditorImageId(null);
        toast(MaskEditorTexts.removed, "success");
      },
    });
  };

  const save = async () => {
    const oldId = useAppStore.getState().maskEditorImageId;
    const image = working;
    const opening = openingToken.current;
    if (oldId === null || !image || !readyRef.current || savingRef.current || opening === 0) return;
    const sequence = ++saveSequence.current;
    savingRef.current = true;
    setSaving(true);
    const superseded = () =>
      sequence !== saveSequence.current ||
      opening !== openingToken.current ||
      useAppStore.getState().maskEditorImageId !== oldId;
    try {
      const blob = await canvasToBlob(maskCanvas.current!, "image/png");
      const maskDataUrl = await readBlobAsDataUrl(blob);
      const record = await storeMaskTarget(image.dataUrl);
      if (superseded()) return;
      const newId = record.id;
      rememberFullImage(newId, image.dataUrl);
      const store = useAppStore.getState();
      store.setInputImages(
        replaceInputInPlace(store.inputImages, oldId, { id: newId, dataUrl: image.dataUrl }),
        {
          [oldId]: newId,
        },
      );
      useAppStore.getState().setMaskDraft({ targetImageId: newId, maskDataUrl, updatedAt: Date.now() });
      useAppStore.getState().setMaskEditorImageId(null);
      toast(MaskEditorTexts.saved, "success");
    } catch (failure) {
      if (!superseded()) toast(failureMessage(failure), "error");
    } finally {
      if (sequence === saveSequence.current) {
        savingRef.current = false;
        setSaving(false);
      }
    }
  };

  if (!open) return null;

  const toolsEnabled = ready && !saving;
  const canUndo = toolsEnabled && history.undoCount > 0;
  const canRedo = toolsEnabled && history.redoCount > 0;
  const draftTargetsThis = maskDraft !== null && maskDraft.targetImageId === imageId;
  const cursor = altHeld
    ? altPanning
      ? "grabbing"
      : "grab"
    : cursorPoint && hoverPoint
      ? "none"
      : "crosshair";

  const toolButton = (active: boolean) =>
    `inline-flex h-10 min-w-10 items-center justify-center rounded-xl px-2 text-sm transition-colors disabled:cursor-not-allowed disabled:opacity-40 ${
      active
        ? "bg-blue-500 text-white"
        : "text-gray-700 hover:bg-gray-100 dark:text-gray-200 dark:hover:bg-gray-800"
    }`;
  const popoverPosition = (() => {
    const button = sizeButtonRef.current?.getBoundingClientRect();
    if (!button) return { left: 0, top: 0 };
    return { left: button.left + button.width / 2, top: button.top - POPOVER_GAP_PX };
  })();

  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-labelledby="mask-editor-title"
      data-no-drag-select
      data-testid="mask-editor"
      className="animate-modal-in fixed inset-0 z-[80] flex flex-col bg-gray-50 dark:bg-gray-950"
    >
      <div className="flex items-center gap-2 border-b border-gray-200 bg-white px-3 py-2 dark:border-gray-800 dark:bg-gray-900">
        <button
          type="button"
          title="取消"
          aria-label="取消"
          disabled={saving}
          className="rounded-lg p-1.5 text-gray-500 hover:bg-gray-100 disabled:opacity-40 dark:hover:bg-gray-800"
          onClick={() => {
            if (!savingRef.current) close();
          }}
        >
          <CloseIcon className="h-5 w-5" />
        </button>
        <h2 id="mask-editor-title" className="text-base font-semibold text-gray-900 dark:text-gray-100">
          {MaskEditorTexts.title}
        </h2>
        <div className="relative">
          <button
            type="button"
            aria-label="遮罩编辑说明"
            title="遮罩编辑说明"
            className="rounded-full p-1 text-gray-400 hover:text-gray-600"
            onClick={() => setHelpShown(true)}
            onMouseEnter={() => setHelpShown(true)}
            onMouseLeave={() => setHelpShown(false)}
            onTouchStart={() => {
              if (helpTimer.current !== null) clearTimeout(helpTimer.current);
              helpTimer.current = setTimeout(() => {
                helpTimer.current = null;
                setHelpShown(true);
              }, HELP_TOUCH_HOLD_MS);
            }}
            onTouchEnd={() => {
              if (helpTimer.current !== null) clearTimeout(helpTimer.current);
              helpTimer.current = null;
            }}
            onTouchCancel={() => {
              if (helpTimer.current !== null) clearTimeout(helpTimer.current);
              helpTimer.current = null;
              setHelpShown(false);
            }}
          >
            <HelpIcon className="h-4 w-4" />
          </button>
          {helpShown && (
            <div
              role="note"
              className="absolute left-0 top-full z-10 mt-1 w-64 rounded-lg bg-gray-800 px-3 py-2 text-xs text-white shadow-lg"
            >
              {MaskEditorTexts.help}
            </div>
          )}
        </div>
        <div className="ml-auto flex items-center gap-2">
          {draftTargetsThis && (
            <button
              type="button"
              className="inline-flex items-center gap-1 rounded-lg border border-red-200 px-3 py-1.5 text-sm text-red-600 hover:bg-red-50 dark:border-red-900 dark:text-red-400 dark:hover:bg-red-950"
              onClick={removeMask}
            >
              <TrashIcon className="h-4 w-4" />
              移除遮罩
            </button>
          )}
          <button
            type="button"
            disabled={!toolsEnabled}
            className="rounded-lg bg-blue-500 px-4 py-1.5 text-sm font-medium text-white hover:bg-blue-600 disabled:cursor-not-allowed disabled:opacity-50"
            onClick={() => void save()}
          >
            {saving ? "保存中..." : "保存"}
          </button>
        </div>
      </div>
      <div
        ref={stageRef}
        data-mask-stage
        className="relative flex min-h-0 flex-1 items-center justify-center overflow-hidden"
      >
        <div
          className="flex h-full w-full items-start justify-center pt-2"
          style={{ paddingBottom: narrowToolbar ? TOOLBAR_ROOM_NARROW_PX : TOOLBAR_ROOM_WIDE_PX }}
        >
          <div className="flex h-full w-full items-center justify-center">
            <div
              ref={boxRef}
              data-picture-box
              className="relative overflow-hidden rounded-lg bg-gray-200 shadow-md dark:bg-gray-800"
              style={{ width: box.width, height: box.height, touchAction: "none" }}
            >
              <div
                data-mask-content
                className="absolute inset-0"
                style={{
                  transform: `matrix(${view.scale}, 0, 0, ${view.scale}, ${view.x}, ${view.y})`,
                  transformOrigin: "0 0",
                }}
              >
                <canvas ref={pictureCanvas} data-picture-canvas className="absolute inset-0 h-full w-full" />
                <canvas
                  ref={tintCanvas}
                  data-tint-canvas
                  className="pointer-events-none absolute inset-0 h-full w-full"
                />
                <canvas
                  ref={maskCanvas}
                  data-mask-canvas
                  className="absolute inset-0 h-full w-full opacity-0"
                  style={{ touchAction: "none", cursor }}
                  onPointerDown={onPointerDown}
                  onPointerMove={onPointerMove}
                  onPointerUp={onPointerEnd}
                  onPointerCancel={onPointerEnd}
                  onLostPointerCapture={onPointerEnd}
                  onPointerLeave={(event) => {
                    if (event.pointerType !== "touch") setHoverPoint(null);
                  }}
                />
              </div>
            </div>
          </div>
        </div>
        <canvas
          ref={cursorCanvas}
          data-cursor-canvas
          aria-hidden="true"
          className="pointer-events-none absolute inset-0 h-full w-full"
        />
        {(loading || !working) && (
          <div className="absolute inset-0 flex items-center justify-center bg-gray-50/80 text-sm text-gray-500 dark:bg-gray-950/80">
            {MaskEditorTexts.loading}
          </div>
        )}
        <div className="absolute bottom-4 left-1/2 flex -translate-x-1/2 items-center gap-1 rounded-2xl border border-gray-200 bg-white/95 p-1.5 shadow-lg backdrop-blur dark:border-gray-800 dark:bg-gray-900/95">
          <button
            type="button"
            title="画笔"
            aria-pressed={tool === "brush"}
            disabled={!toolsEnabled}
            className={toolButton(tool === "brush")}
            onClick={() => setTool("brush")}
          >
            <BrushIcon className="h-5 w-5" />
          </button>
          <button
            type="button"
            title="橡皮"
            aria-pressed={tool === "eraser"}
            disabled={!toolsEnabled}
            className={toolButton(tool === "eraser")}
            onClick={() => setTool("eraser")}
          >
            <EraserIcon className="h-5 w-5" />
          </button>
          <button
            ref={sizeButtonRef}
            type="button"
            title="调节笔刷大小"
            disabled={!toolsEnabled}
            className={`${toolButton(popoverOpen)} font-mono`}
            onClick={() => setPopoverOpen((shown) => !shown)}
          >
            {brushSize}
          </button>
          <button type="button" title="撤销" disabled={!canUndo} className={toolButton(false)} onClick={undo}>
            <UndoIcon className="h-5 w-5" />
          </button>
          <button type="button" title="重做" disabled={!canRedo} className={toolButton(false)} onClick={redo}>
            <RedoIcon className="h-5 w-5" />
          </button>
          <span className="mx-1 h-6 w-px bg-gray-200 dark:bg-gray-700" aria-hidden="true" />
          <button
            type="button"
            title="重置视图"
            disabled={!toolsEnabled || !viewDiffersFromPlain(view)}
            className={toolButton(false)}
            onClick={() => applyFirstView.current()}
          >
            <ResetViewIcon className="h-5 w-5" />
          </button>
          <button
            type="button"
            title="清空遮罩"
            disabled={!toolsEnabled}
            className={toolButton(false)}
            onClick={clearMask}
          >
            <TrashIcon className="h-5 w-5" />
          </button>
        </div>
      </div>
      {popoverOpen && (
        <div
          ref={popoverRef}
          data-brush-size-popover
          className="fixed z-[100] flex -translate-x-1/2 -translate-y-full flex-col items-center gap-2 rounded-2xl border border-gray-200 bg-white p-3 shadow-xl dark:border-gray-700 dark:bg-gray-900"
          style={popoverPosition}
        >
          <span className="font-mono text-xs text-gray-600 dark:text-gray-300">{brushSize}</span>
          {/* A horizontal range turned a quarter upright, its minimum at the bottom: a vertical writing mode on
              the range itself is not honoured by every web view (WebKitGTK lays it out horizontally). The box
              around it takes the upright size, since a transform leaves the layout box as it was. */}
          <div className="relative" style={{ width: SLIDER_THICKNESS_PX, height: SLIDER_LENGTH_PX }}>
            <input
              type="range"
              aria-label="调节笔刷大小"
              aria-orientation="vertical"
              min={BRUSH_MIN}
              max={BRUSH_MAX}
              step={1}
              value={brushSize}
              disabled={!toolsEnabled}
              className="absolute left-1/2 top-1/2 m-0"
              style={{
                width: SLIDER_LENGTH_PX,
                height: SLIDER_THICKNESS_PX,
                transform: "translate(-50%, -50%) rotate(-90deg)",
              }}
              onChange={(event) => setBrushSize(Math.round(Number(event.target.value)))}
            />
          </div>
        </div>
      )}
    </div>
  );
}
