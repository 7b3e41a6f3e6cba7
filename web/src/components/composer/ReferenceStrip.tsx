import {
  useCallback,
  useEffect,
  useImperativeHandle,
  useRef,
  useState,
  type ChangeEvent,
  type DragEvent,
  type MouseEvent,
  type Ref,
} from "react";
import { createPortal } from "react-dom";
import { addImageFiles } from "../../engine/taskEngine";
import { measureElement } from "../../lib/measureElement";
import { cachedPreviewUrl, canDecodeOffThread, usePicturePreview } from "../../engine/picturePreviews";
import type { InputImage, MaskDraft } from "../../lib/records";
import { useAppStore } from "../../store/appStore";
import { CloseIcon, EditIcon, TrashIcon } from "../ui/icons";
import { TooltipBubble } from "../ui/TooltipBubble";
import { listenCancelable } from "../../hooks/cancelableListeners";

export const TILE_INDEX_ATTRIBUTE = "data-input-image-index";
const MASK_HINT = "遮罩图必须为第一张图";
const TOUCH_HOLD_DISTANCE = 6;

/** What the composer asks of the strip. */
export interface ReferenceStripHandle {
  openFileChooser: () => void;
}

export interface ReferenceStripProps {
  references: readonly InputImage[];
  maskDraft: MaskDraft | null;
  maskPreviewUrl: string;
  narrow: boolean;
  /** A right-click on tile i mentions image i in the prompt. */
  onMention: (index: number) => void;
  /** The strip's grid, measured by the prompt editor; null while no strip is shown. */
  gridRef?: Ref<HTMLDivElement>;
  ref?: Ref<ReferenceStripHandle>;
}

interface TouchRecord {
  index: number;
  startX: number;
  startY: number;
  moved: boolean;
}

interface TouchGhost {
  url: string;
  x: number;
  y: number;
}

/** Tiles are 52 px; their pictures are previews of three times that, sharp at a device pixel ratio of 3. */
const TILE_PREVIEW_SIDE = 156;

/** The tile's picture for the drag image and the touch ghost: its preview, or the picture where there are none. */
function tilePictureUrl(image: InputImage): string {
  return cachedPreviewUrl(image.id, TILE_PREVIEW_SIDE) ?? (canDecodeOffThread() ? "" : image.dataUrl);
}

/** A tile's picture: the mask preview on the mask tile, else a small copy made off the page thread. */
function TilePicture({
  image,
  maskPreviewUrl,
  className,
}: {
  image: InputImage;
  maskPreviewUrl: string;
  className: string;
}) {
  const preview = usePicturePreview(image.id, image.dataUrl, TILE_PREVIEW_SIDE);
  const src = maskPreviewUrl || preview;
  if (!src) return <div className={`${className} bg-gray-100 dark:bg-gray-800`} />;
  return <img src={src} alt="" draggable={false} className={className} />;
}

function tileElement(index: number): Element | null {
  return document.querySelector(`[${TILE_INDEX_ATTRIBUTE}="${index}"]`);
}

function isMiddleLeft(rect: DOMRect, x: number): boolean {
  return x < rect.left + rect.width / 2;
}

/** The row of reference-image tiles: reorder, remove, open, mask and mention them; and the file chooser. */
export function ReferenceStrip({
  references,
  maskDraft,
  maskPreviewUrl,
  narrow,
  onMention,
  gridRef,
  ref,
}: ReferenceStripProps) {
  const count = references.length;
  const maskTarget = maskDraft ? references.find((image) => image.id === maskDraft.targetImageId) : undefined;

  const [draggedIndex, setDraggedIndex] = useState<number | null>(null);
  const [dropSlot, setDropSlotState] = useState<number | null>(null);
  const [touchGhost, setTouchGhost] = useState<TouchGhost | null>(null);
  const [maskHintImageId, setMaskHintImageId] = useState<string | null>(null);

  // Values the event handlers read at the time of the event.
  const live = useRef({ references, maskTarget, count });
  live.current = { references, maskTarget, count };
  const dragSourceIndex = useRef<number | null>(null);
  const dropSlotRef = useRef<number | null>(null);
  const dragImage = useRef<HTMLElement | null>(null);
  const touchRecord = useRef<TouchRecord | null>(null);
  const clickSuppressed = useRef(false);
  const maskHintHeld = useRef(false);
  const releaseListener = useRef<(() => void) | null>(null);
  const maskNoticeShown = useRef(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const gridElement = useRef<HTMLDivElement | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const setDropSlot = (slot: number | null) => {
    dropSlotRef.current = slot;
    setDropSlotState(slot);
  };

  useImperativeHandle(ref, () => ({ openFileChooser: () => fileInput.current?.click() }), []);

  const showMaskHint = (id: string) => setMaskHintImageId(id);
  const hideMaskHint = () => {
    if (!maskHintHeld.current) setMaskHintImageId(null);
  };
  const holdMaskHint = (id: string) => {
    if (maskHintHeld.current) {
      setMaskHintImageId(id);
      return;
    }
    maskHintHeld.current = true;
    setMaskHintImageId(id);
    const events = ["mouseup", "pointerup", "dragend"] as const;
    const release = () => {
      for (const name of events) window.removeEventListener(name, release);
      releaseListener.current = null;
      maskHintHeld.current = false;
      setMaskHintImageId(null);
    };
    for (const name of events) window.addEventListener(name, release);
    releaseListener.current = release;
  };
  const releaseMaskHint = () => {
    maskHintHeld.current = false;
    releaseListener.current?.();
    setMaskHintImageId(null);
  };

  // A release listener still installed goes with the strip.
  useEffect(
    () => () => {
      releaseListener.current?.();
      for (const timer of timers.current) clearTimeout(timer);
    },
    [],
  );

  const updateDropSlot = (slot: number | null, x: number) => {
    const { maskTarget: target, count: total } = live.current;
    const source = dragSourceIndex.current;
    if (source !== null && target) {
      const first = measureElement(tileElement(0));
      if (slot === 0 || (first !== null && isMiddleLeft(first, x))) {
        showMaskHint(target.id);
        setDropSlot(null);
        return;
      }
    }
    if (source !== null) hideMaskHint();
    if (slot === null) {
      setDropSlot(null);
      return;
    }
    const clamped = Math.min(total, Math.max(target ? 1 : 0, slot));
    if (source !== null && (clamped === source || clamped === source + 1)) setDropSlot(null);
    else setDropSlot(clamped);
  };

  const removeDragImage = () => {
    dragImage.current?.remove();
    dragImage.current = null;
  };

  const resetDrag = () => {
    setDraggedIndex(null);
    dragSourceIndex.current = null;
    setDropSlot(null);
    touchRecord.current = null;
    setTouchGhost(null);
    removeDragImage();
    hideMaskHint();
  };

  // The ghost under the finger keeps the page still while it exists.
  const ghostShown = touchGhost !== null;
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

  // Touch reordering, attached natively: a move must be able to cancel the page's scrolling.
  const touchHandlers = useRef({
    start: (_event: TouchEvent) => {},
    move: (_event: TouchEvent) => {},
    end: (_event: TouchEvent) => {},
    cancel: (_event: TouchEvent) => {},
  });
  touchHandlers.current = {
    start: (event) => {
      const tile = (event.target as Element | null)?.closest?.(`[${TILE_INDEX_ATTRIBUTE}]`);
      const touch = event.touches[0];
      if (!tile || !touch) return;
      const index = Number(tile.getAttribute(TILE_INDEX_ATTRIBUTE));
      const image = live.current.references[index];
      if (!image) return;
      if (image.id !== live.current.maskTarget?.id) {
        dragSourceIndex.current = index;
        setTouchGhost(null);
      }
      touchRecord.current = { index, startX: touch.clientX, startY: touch.clientY, moved: false };
    },
    move: (event) => {
      const record = touchRecord.current;
      const touch = event.touches[0];
      if (!record || !touch) return;
      const image = live.current.references[record.index];
      if (!image) return;
      if (image.id === live.current.maskTarget?.id) {
        const far =
          Math.abs(touch.clientX - record.startX) > TOUCH_HOLD_DISTANCE ||
          Math.abs(touch.clientY - record.startY) > TOUCH_HOLD_DISTANCE;
        if (far) {
          event.preventDefault();
          holdMaskHint(image.id);
        }
        return;
      }
      record.moved = true;
      setMaskHintImageId(null);
      clickSuppressed.current = true;
      event.preventDefault();
      setDraggedIndex(record.index);
      setTouchGhost({ url: tilePictureUrl(image), x: touch.clientX, y: touch.clientY });
      const under = document.elementFromPoint?.(touch.clientX, touch.clientY) ?? null;
      const tile = under?.closest(`[${TILE_INDEX_ATTRIBUTE}]`) ?? null;
      let slot: number | null = null;
      if (tile) {
        const index = Number(tile.getAttribute(TILE_INDEX_ATTRIBUTE));
        const rect = measureElement(tile);
        if (Number.isInteger(index) && rect) slot = isMiddleLeft(rect, touch.clientX) ? index : index + 1;
      }
      updateDropSlot(slot, touch.clientX);
    },
    end: (event) => {
      const record = touchRecord.current;
      const slot = dropSlotRef.current;
      if (record && slot !== null) {
        event.preventDefault();
        useAppStore.getState().moveInputImage(record.index, slot);
      }
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        clickSuppressed.current = false;
      }, 0);
      timers.current.add(timer);
      resetDrag();
      releaseMaskHint();
    },
    cancel: () => {
      clickSuppressed.current = false;
      releaseMaskHint();
      resetDrag();
    },
  };

  const attachGrid = useCallback(
    (element: HTMLDivElement | null) => {
      gridElement.current = element;
      if (typeof gridRef === "function") gridRef(element);
      else if (gridRef) (gridRef as { current: HTMLDivElement | null }).current = element;
    },
    [gridRef],
  );

  const shown = count > 0;
  useEffect(() => {
    const grid = gridElement.current;
    if (!shown || !grid) return;
    return listenCancelable(grid, {
      touchstart: (event) => touchHandlers.current.start(event),
      touchmove: (event) => touchHandlers.current.move(event),
      touchend: (event) => touchHandlers.current.end(event),
      touchcancel: (event) => touchHandlers.current.cancel(event),
    });
  }, [shown]);

  const onDragStart = (event: DragEvent<HTMLDivElement>, index: number, image: InputImage) => {
    if (image.id === maskTarget?.id) {
      event.preventDefault();
      holdMaskHint(image.id);
      return;
    }
    hideMaskHint();
    dragSourceIndex.current = index;
    setDraggedIndex(index);
    const transfer = event.dataTransfer;
    transfer.effectAllowed = "move";
    transfer.setData("text/plain", String(index));
    removeDragImage();
    const ghost = document.createElement("div");
    Object.assign(ghost.style, {
      position: "fixed",
      left: "-1000px",
      top: "-1000px",
      width: "52px",
      height: "52px",
      borderRadius: "12px",
      overflow: "hidden",
      boxShadow: "0 4px 12px rgba(0,0,0,0.25)",
    });
    const picture = document.createElement("img");
    const source = image.id === maskTarget?.id && maskPreviewUrl ? maskPreviewUrl : tilePictureUrl(image);
    if (source) picture.src = source;
    Object.assign(picture.style, { width: "52px", height: "52px", objectFit: "cover" });
    ghost.appendChild(picture);
    document.body.appendChild(ghost);
    dragImage.current = ghost;
    transfer.setDragImage?.(ghost, 26, 26);
  };

  const onDragOver = (event: DragEvent<HTMLDivElement>, index: number) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = "move";
    const source = dragSourceIndex.current;
    if (source === null || source === index) return;
    const rect = measureElement(event.currentTarget);
    if (!rect) return;
    updateDropSlot(isMiddleLeft(rect, event.clientX) ? index : index + 1, event.clientX);
  };

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    let from = dragSourceIndex.current;
    if (from === null) {
      const data = event.dataTransfer.getData("text/plain");
      const parsed = data.trim() === "" ? Number.NaN : Number(data);
      from = Number.isInteger(parsed) ? parsed : null;
    }
    const to = dropSlotRef.current;
    if (from !== null && to !== null) useAppStore.getState().moveInputImage(from, to);
    resetDrag();
  };

  const openMaskEditor = (event: MouseEvent, id: string) => {
    event.stopPropagation();
    if (clickSuppressed.current) return;
    useAppStore.getState().setMaskEditorImageId(id);
  };

  const onTileClick = (image: InputImage) => {
    if (clickSuppressed.current) return;
    const store = useAppStore.getState();
    if (!maskTarget || image.id === maskTarget.id) {
      store.setMaskEditorImageId(image.id);
      return;
    }
    if (!maskNoticeShown.current) {
      maskNoticeShown.current = true;
      store.showToast("只能有一张遮罩图", "info");
    }
    store.setLightboxImageId(
      image.id,
      references.map((reference) => reference.id),
    );
  };

  const onContextMenu = (event: MouseEvent, index: number) => {
    event.preventDefault();
    onMention(index);
  };

  const askClear = () => {
    const store = useAppStore.getState();
    store.setConfirmDialog(
      maskTarget
        ? {
            title: "清空全部输入图",
            message: `确定要清空遮罩主图、${count - 1} 张参考图和当前遮罩吗？`,
            action: () => useAppStore.getState().clearInputImages(),
          }
        : {
            title: "清空参考图",
            message: `确定要清空全部 ${count} 张参考图吗？`,
            action: () => useAppStore.getState().clearInputImages(),
          },
    );
  };

  const onFilesChosen = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const files = Array.from(input.files ?? []);
    try {
      await addImageFiles(files);
    } finally {
      input.value = "";
    }
  };

  return (
    <>
      <input
        ref={fileInput}
        type="file"
        accept="image/*"
        multiple
        hidden
        data-reference-file-input
        onChange={(event) => void onFilesChosen(event)}
      />
      {shown && (
        <div
          ref={attachGrid}
          data-reference-strip
          className="mb-3 grid gap-x-2 gap-y-3"
          style={{ gridTemplateColumns: "repeat(auto-fill, 52px)", justifyContent: "space-between" }}
        >
          {references.map((image, index) => {
            const isMask = image.id === maskTarget?.id;
            const hasMaskButton = isMask || !maskTarget;
            const last = index === count - 1;
            return (
              <div
                key={image.id}
                {...{ [TILE_INDEX_ATTRIBUTE]: index }}
                data-mask-tile={isMask || undefined}
                draggable={!narrow}
                onDragStart={(event) => onDragStart(event, index, image)}
                onDragOver={(event) => onDragOver(event, index)}
                onDrop={onDrop}
                onDragEnd={resetDrag}
                onClick={() => onTileClick(image)}
                onContextMenu={(event) => onContextMenu(event, index)}
                onMouseLeave={hideMaskHint}
                className={`group relative h-[52px] w-[52px] ${draggedIndex === index ? "opacity-40" : ""}`}
                style={{ touchAction: isMask ? "auto" : "none" }}
              >
                {isMask && (
                  <TooltipBubble
                    visible={maskHintImageId === image.id}
                    content={MASK_HINT}
                    className="whitespace-nowrap"
                  />
                )}
                {dropSlot === index && draggedIndex !== index && (
                  <div
                    data-drop-bar
                    className="absolute top-0 h-full w-0.5 rounded bg-blue-500"
                    style={{ left: -5 }}
                  />
                )}
                {last && dropSlot === count && draggedIndex !== index && (
                  <div
                    data-drop-bar
                    className="absolute top-0 h-full w-0.5 rounded bg-blue-500"
                    style={{ right: -5 }}
                  />
                )}
                <TilePicture
                  image={image}
                  maskPreviewUrl={isMask ? maskPreviewUrl : ""}
                  className={`pointer-events-none h-full w-full cursor-grab rounded-xl object-cover ${
                    isMask ? "border-2 border-blue-500" : "border border-gray-200 dark:border-gray-700"
                  }`}
                />
                {isMask && (
                  <span className="pointer-events-none absolute left-1 top-1 z-[2] rounded bg-blue-500 px-1 text-[10px] leading-4 text-white">
                    遮罩
                  </span>
                )}
                <span className="pointer-events-none absolute bottom-1 left-1 z-[2] flex h-4 min-w-4 items-center justify-center rounded-full bg-black/60 px-1 text-[10px] leading-none text-white">
                  {index + 1}
                </span>
                {hasMaskButton && (
                  <button
                    type="button"
                    title={isMask ? "编辑遮罩" : "添加遮罩"}
                    onClick={(event) => openMaskEditor(event, image.id)}
                    className="absolute inset-0 z-[1] flex items-center justify-center rounded-xl bg-black/0 text-white opacity-0 transition group-hover:bg-black/40 group-hover:opacity-100"
                  >
                    <EditIcon className="h-4 w-4" />
                  </button>
                )}
                {!isMask && (
                  <button
                    type="button"
                    data-remove-tile
                    onClick={(event) => {
                      event.stopPropagation();
                      useAppStore.getState().removeInputImage(index);
                    }}
                    className="absolute -right-1.5 -top-1.5 z-[3] flex h-5 w-5 items-center justify-center rounded-full bg-red-500 text-white opacity-0 shadow transition group-hover:opacity-100"
                  >
                    <CloseIcon className="h-3 w-3" />
                  </button>
                )}
              </div>
            );
          })}
          <button
            type="button"
            data-clear-tile
            title={maskTarget ? "清空遮罩主图、参考图和遮罩" : "清空全部参考图"}
            onClick={askClear}
            className="flex h-[52px] w-[52px] flex-col items-center justify-center gap-0.5 rounded-xl border border-dashed border-gray-300 text-gray-400 transition-colors hover:border-red-300 hover:text-red-500 dark:border-gray-600"
          >
            <TrashIcon className="h-4 w-4" />
            <span className="text-[10px] leading-none">{maskTarget ? "清空全部" : "清空"}</span>
          </button>
        </div>
      )}
      {touchGhost &&
        createPortal(
          <div
            data-touch-ghost
            className="pointer-events-none fixed z-[140] h-[52px] w-[52px] overflow-hidden rounded-xl opacity-90 shadow-lg"
            style={{ left: touchGhost.x - 26, top: touchGhost.y - 26 }}
          >
            {touchGhost.url && (
              <img src={touchGhost.url} alt="" draggable={false} className="h-full w-full object-cover" />
            )}
          </div>,
          document.body,
        )}
    </>
  );
}
