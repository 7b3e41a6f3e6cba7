import { useCallback, useImperativeHandle, useRef, type ChangeEvent, type MouseEvent, type Ref } from "react";
import { createPortal } from "react-dom";
import { addImageFiles } from "../../engine/taskEngine";
import { cachedPreviewUrl, canDecodeOffThread, usePicturePreview } from "../../engine/picturePreviews";
import type { InputImage, MaskDraft } from "../../lib/records";
import { useAppStore } from "../../store/appStore";
import { CloseIcon, EditIcon, TrashIcon } from "../ui/icons";
import { TooltipBubble } from "../ui/TooltipBubble";
import { TILE_INDEX_ATTRIBUTE, useReferenceStripDrag } from "./useReferenceStripDrag";

export { TILE_INDEX_ATTRIBUTE };
const MASK_HINT = "遮罩图必须为第一张图";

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

/** Tiles are 52 px; their pictures are previews of three times that, sharp at a device pixel ratio of 3. */
const TILE_PREVIEW_SIDE = 156;

/** The tile's picture for the drag image and the touch ghost: its preview, or the picture where there are none. */
function tilePictureUrl(image: InputImage): string {
  return cachedPreviewUrl(image.id, TILE_PREVIEW_SIDE) ?? (canDecodeOffThread() ? "" : image.dataUrl);
}

/** Hands an element to a ref given by the parent, of either kind. */
function passOn<T>(ref: Ref<T> | undefined, value: T | null): void {
  if (typeof ref === "function") ref(value);
  else if (ref) (ref as { current: T | null }).current = value;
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

  const maskNoticeShown = useRef(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const gridElement = useRef<HTMLDivElement | null>(null);
  const shown = count > 0;
  const drag = useReferenceStripDrag(references, maskTarget?.id, tilePictureUrl, gridElement, shown);
  const { draggedIndex, dropSlot, touchGhost, maskHintImageId } = drag;

  useImperativeHandle(ref, () => ({ openFileChooser: () => fileInput.current?.click() }), []);

  const attachGrid = useCallback(
    (element: HTMLDivElement | null) => {
      gridElement.current = element;
      passOn(gridRef, element);
    },
    [gridRef],
  );

  const openMaskEditor = (event: MouseEvent, id: string) => {
    event.stopPropagation();
    if (drag.clickSuppressed()) return;
    useAppStore.getState().setMaskEditorImageId(id);
  };

  const onTileClick = (image: InputImage) => {
    if (drag.clickSuppressed()) return;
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
                onDragStart={(event) => drag.onDragStart(event, index, image)}
                onDragOver={(event) => drag.onDragOver(event, index)}
                onDrop={drag.onDrop}
                onDragEnd={drag.onDragEnd}
                onClick={() => onTileClick(image)}
                onContextMenu={(event) => onContextMenu(event, index)}
                onMouseLeave={drag.onMouseLeave}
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
