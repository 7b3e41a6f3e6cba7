import { useCallback, useEffect, useRef, useState } from "react";
import { useEscapeClose } from "../../hooks/useEscapeClose";
import { LayerLevel, useModalFocus } from "../../hooks/useModalFocus";
import { useScrollLock } from "../../hooks/useScrollLock";
import { renderMaskPreview } from "../../lib/canvasImage";
import { getCachedFullImage, loadFullImage } from "../../store/imageCache";
import { canDecodeOffThread, decodePicture, sourceBlobFor } from "../../engine/picturePreviews";
import { steppedImageId } from "../../lib/lightboxView";
import { useAppStore } from "../../store/appStore";
import { LightboxViewer } from "./LightboxViewer";

type Source = { id: string; src: string | null };

/** The image's data URL: from the full-image cache at once, else loaded; late answers for another id are dropped. */
function useImageSource(id: string | null): Source | null {
  const [source, setSource] = useState<Source | null>(null);
  useEffect(() => {
    setSource(null);
    if (!id) return;
    const cached = getCachedFullImage(id);
    if (cached !== null) {
      setSource({ id, src: cached });
      return;
    }
    let current = true;
    loadFullImage(id).then(
      (src) => current && setSource({ id, src }),
      () => current && setSource({ id, src: null }),
    );
    return () => {
      current = false;
    };
  }, [id]);
  return source && source.id === id ? source : null;
}

type Decoded = { id: string; src: string; bitmap: ImageBitmap | null };

/**
 * The picture decoded off the page thread (a large one would hold the page up for a second or more), or
 * null while that runs; where it cannot be done the answer has no bitmap and the viewer decodes src itself.
 */
function useDecodedPicture(source: Source | null): Decoded | null {
  const [decoded, setDecoded] = useState<Decoded | null>(null);
  const id = source?.id ?? null;
  const src = source?.src ?? null;
  useEffect(() => {
    setDecoded(null);
    if (id === null || !src) return;
    if (!canDecodeOffThread()) {
      setDecoded({ id, src, bitmap: null });
      return;
    }
    let current = true;
    let kept: ImageBitmap | null = null;
    decodePicture(sourceBlobFor(id) ?? src).then((picture) => {
      if (!current) {
        picture?.bitmap.close();
        return;
      }
      kept = picture?.bitmap ?? null;
      setDecoded({ id, src, bitmap: kept });
    });
    return () => {
      current = false;
      kept?.close();
    };
  }, [id, src]);
  return decoded && decoded.id === id && decoded.src === src ? decoded : null;
}

/** The edit mask to tint over the picture: the current mask draft's, else the first task's that masked it. */
function useMaskFor(id: string | null): string {
  const maskDraft = useAppStore((state) => state.maskDraft);
  const tasks = useAppStore((state) => state.tasks);
  const draftMask = id && maskDraft?.targetImageId === id ? maskDraft.maskDataUrl : "";
  const taskMaskId =
    !id || draftMask
      ? null
      : (tasks.find((task) => task.maskTargetImageId === id && task.maskImageId)?.maskImageId ?? null);
  const taskMask = useImageSource(taskMaskId);
  return draftMask || taskMask?.src || "";
}

/** The full-screen viewer of `lightboxImageId`, stepping through `lightboxImageList`. */
export function Lightbox() {
  const id = useAppStore((state) => state.lightboxImageId);
  const list = useAppStore((state) => state.lightboxImageList);
  const setLightboxImageId = useAppStore((state) => state.setLightboxImageId);
  const open = id !== null;

  const close = useCallback(() => setLightboxImageId(null), [setLightboxImageId]);
  useEscapeClose(open, close);
  useScrollLock(open);
  const layerRef = useRef<HTMLDivElement>(null);
  useModalFocus(layerRef, { open, level: LayerLevel.lightbox });

  const step = useCallback((delta: number) => {
    const state = useAppStore.getState();
    if (state.lightboxImageId === null) return;
    const next = steppedImageId(state.lightboxImageList, state.lightboxImageId, delta);
    if (next !== null) state.setLightboxImageId(next, state.lightboxImageList);
  }, []);

  const stepsWithKeys = open && list.length > 1;
  useEffect(() => {
    if (!stepsWithKeys) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
      event.preventDefault();
      step(event.key === "ArrowLeft" ? -1 : 1);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [stepsWithKeys, step]);

  const source = useImageSource(id);
  const decoded = useDecodedPicture(source);
  const mask = useMaskFor(id);
  const [preview, setPreview] = useState<{ src: string; mask: string; url: string } | null>(null);
  const pictureSrc = source?.src ?? "";
  useEffect(() => {
    setPreview(null);
    if (!pictureSrc || !mask) return;
    let current = true;
    renderMaskPreview(pictureSrc, mask).then(
      (url) => current && setPreview({ src: pictureSrc, mask, url }),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [pictureSrc, mask]);

  if (!open || !id) return null;
  if (!source) return null;
  // A picture that cannot be loaded is never drawn, and one that can is drawn once decoded; until then the
  // dimmed layer lets the viewer be closed.
  if (!source.src || !decoded) {
    return (
      <div
        ref={layerRef}
        tabIndex={-1}
        data-lightbox-root
        data-no-drag-select
        className="fixed inset-0 z-[60] bg-black/70 outline-none"
        onClick={close}
      />
    );
  }
  const previewUrl = preview && preview.src === source.src && preview.mask === mask ? preview.url : "";
  return (
    <LightboxViewer
      key={id}
      layerRef={layerRef}
      id={id}
      src={source.src}
      bitmap={decoded.bitmap}
      previewUrl={previewUrl}
      position={list.indexOf(id)}
      count={list.length}
      onStep={step}
      onClose={close}
    />
  );
}
