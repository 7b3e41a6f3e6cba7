import { useCallback, useEffect, useLayoutEffect, useState, useSyncExternalStore } from "react";
import { listenCancelable } from "../../hooks/cancelableListeners";
import { useEscapeClose } from "../../hooks/useEscapeClose";
import { usePanZoom } from "../../hooks/usePanZoom";
import { useScrollLock } from "../../hooks/useScrollLock";
import {
  brushScreenRadius,
  initialView,
  MASK_PAN_ZOOM,
  NARROW_SCREEN_QUERY,
  pictureBoxSize,
} from "../../lib/maskEditorModel";
import type { Point } from "../../lib/panZoom";
import { useAppStore } from "../../store/appStore";
import { MaskEditorSession } from "./maskEditorSession";
import { MaskPainter, type FrameScheduler } from "./maskPainter";
import { MaskStagePointers } from "./maskStagePointers";

export const TOOLBAR_ROOM_NARROW_PX = 76;
export const TOOLBAR_ROOM_WIDE_PX = 100;
const WIDE_STAGE_QUERY = "(min-width: 640px)";

export function matches(query: string): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(query).matches;
}

const frames: FrameScheduler = {
  request: (run) => requestAnimationFrame(run),
  cancel: (frame) => cancelAnimationFrame(frame),
};

function useSnapshot<T>(source: { subscribe: (listener: () => void) => () => void; snapshot: T }): T {
  return useSyncExternalStore(
    source.subscribe,
    () => source.snapshot,
    () => source.snapshot,
  );
}

/** The elements the controllers draw on and measure. */
export interface MaskEditorRefs {
  stage: React.RefObject<HTMLDivElement | null>;
  box: React.RefObject<HTMLDivElement | null>;
  picture: React.RefObject<HTMLCanvasElement | null>;
  tint: React.RefObject<HTMLCanvasElement | null>;
  mask: React.RefObject<HTMLCanvasElement | null>;
}

/**
 * The mask editor's controllers for the life of the component (the painter with its tool, size and undo;
 * the opening's loading and saving; the pointers on the picture; the pan and zoom), wired to the store,
 * the window and the elements in `refs`.
 */
export function useMaskEditor(refs: MaskEditorRefs) {
  const imageId = useAppStore((state) => state.maskEditorImageId);
  const maskDraft = useAppStore((state) => state.maskDraft);
  const setMaskEditorImageId = useAppStore((state) => state.setMaskEditorImageId);
  const open = imageId !== null;
  const [popoverOpen, setPopoverOpen] = useState(false);
  const [stageSize, setStageSize] = useState({ width: 0, height: 0 });

  const { view, controller: panZoom } = usePanZoom(MASK_PAN_ZOOM);
  const [controllers] = useState(() => {
    const painter = new MaskPainter({ mask: () => refs.mask.current, tint: () => refs.tint.current }, frames);
    const showFirstView = () => {
      const cover = panZoom.limits.cover ?? { width: 0, height: 0 };
      const stageHeight = refs.stage.current?.clientHeight ?? 0;
      panZoom.show(initialView(matches(NARROW_SCREEN_QUERY), cover.width, cover.height, stageHeight));
    };
    const stagePointers: { current: MaskStagePointers | null } = { current: null };
    const session = new MaskEditorSession(painter, {
      picture: () => refs.picture.current,
      tint: () => refs.tint.current,
      mask: () => refs.mask.current,
      frames,
      resetInteraction: () => {
        stagePointers.current?.reset();
        panZoom.reset();
      },
      showFirstView,
    });
    const offset = (element: Element | null | undefined, client: Point): Point => {
      const rect = element?.getBoundingClientRect();
      return { x: client.x - (rect?.left ?? 0), y: client.y - (rect?.top ?? 0) };
    };
    const pointers = new MaskStagePointers(panZoom, painter, {
      active: () => session.active,
      boxPoint: (client) => offset(refs.box.current, client),
      stagePoint: (client) => offset(refs.stage.current, client),
      workingPoint: (client) => {
        const canvas = refs.mask.current!;
        const rect = canvas.getBoundingClientRect();
        return {
          x: rect.width > 0 ? ((client.x - rect.left) / rect.width) * canvas.width : 0,
          y: rect.height > 0 ? ((client.y - rect.top) / rect.height) * canvas.height : 0,
        };
      },
      pressed: () => setPopoverOpen(false),
    });
    stagePointers.current = pointers;
    return { painter, session, pointers, showFirstView };
  });
  const { painter, session, pointers, showFirstView } = controllers;
  const paint = useSnapshot(painter);
  const loaded = useSnapshot(session);
  const stage = useSnapshot(pointers);

  const close = useCallback(() => {
    if (!session.saving) setMaskEditorImageId(null);
  }, [session, setMaskEditorImageId]);
  useEscapeClose(open, close);
  useScrollLock(open);

  // Opening, and again whenever the id or the mask draft changes while open.
  useEffect(() => {
    if (imageId === null) {
      session.close();
      return;
    }
    session.open(imageId, maskDraft);
  }, [session, imageId, maskDraft]);
  // The popover closes with the editor.
  const [openedId, setOpenedId] = useState(imageId);
  if (openedId !== imageId) {
    setOpenedId(imageId);
    if (imageId === null) setPopoverOpen(false);
  }

  // The stage's size decides the picture box; a new box size settles the view again.
  useLayoutEffect(() => {
    const element = refs.stage.current;
    if (!open || !element) return;
    const measure = () => setStageSize({ width: element.clientWidth, height: element.clientHeight });
    measure();
    if (typeof ResizeObserver === "undefined") {
      window.addEventListener("resize", measure);
      return () => window.removeEventListener("resize", measure);
    }
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [open, refs.stage]);
  const narrowToolbar = !matches(WIDE_STAGE_QUERY);
  const available = {
    width: Math.max(0, stageSize.width - 32),
    height: Math.max(
      0,
      stageSize.height - (narrowToolbar ? TOOLBAR_ROOM_NARROW_PX : TOOLBAR_ROOM_WIDE_PX) - 16,
    ),
  };
  const box = pictureBoxSize(available, loaded.working);
  useLayoutEffect(() => {
    panZoom.setCover({ width: box.width, height: box.height });
  }, [panZoom, box.width, box.height]);

  // Alt: held while any key is pressed with it, cleared on its release or when the window loses focus.
  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.altKey) pointers.setAltHeld(true);
    };
    const onKeyUp = (event: KeyboardEvent) => {
      if (event.key === "Alt") pointers.setAltHeld(false);
    };
    const onBlur = () => pointers.setAltHeld(false);
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("keyup", onKeyUp);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("keyup", onKeyUp);
      window.removeEventListener("blur", onBlur);
      pointers.setAltHeld(false);
    };
  }, [open, pointers]);

  // Alt + wheel zooms about the pointer; it must cancel the page's scrolling, so it is attached natively.
  useEffect(() => {
    const target = refs.box.current;
    if (!open || !target) return;
    const onWheel = (event: WheelEvent) => {
      if (pointers.wheel(event.altKey, { x: event.clientX, y: event.clientY }, event.deltaY))
        event.preventDefault();
    };
    return listenCancelable(target, { wheel: onWheel });
  }, [open, pointers, refs.box]);

  const ready = open && loaded.working !== null && !loaded.loading;
  const toolsEnabled = ready && !loaded.saving;
  return {
    open,
    imageId,
    maskDraft,
    view,
    box,
    stageSize,
    narrowToolbar,
    ready,
    toolsEnabled,
    loading: loaded.loading,
    saving: loaded.saving,
    working: loaded.working,
    tool: paint.tool,
    brushSize: paint.brushSize,
    canUndo: toolsEnabled && paint.undoCount > 0,
    canRedo: toolsEnabled && paint.redoCount > 0,
    altHeld: stage.altHeld,
    altPanning: stage.altPanning,
    hoverPoint: stage.hoverPoint,
    cursorRadius: brushScreenRadius(paint.brushSize, box.width, loaded.working?.width ?? 0, view.scale),
    popoverOpen,
    setPopoverOpen,
    close,
    painter,
    session,
    pointers,
    resetView: showFirstView,
  };
}
