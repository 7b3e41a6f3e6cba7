import type { PointerEvent as ReactPointerEvent, ReactNode } from "react";
import type { PanZoomView } from "../../lib/panZoom";
import { MaskEditorTexts } from "./maskEditorSession";
import type { RefObject } from "react";
import type { MaskPointerInput, MaskStagePointers } from "./maskStagePointers";

export interface MaskCanvasStageProps {
  stageRef: RefObject<HTMLDivElement | null>;
  boxRef: RefObject<HTMLDivElement | null>;
  pictureRef: RefObject<HTMLCanvasElement | null>;
  tintRef: RefObject<HTMLCanvasElement | null>;
  maskRef: RefObject<HTMLCanvasElement | null>;
  view: PanZoomView;
  box: { width: number; height: number };
  toolbarRoom: number;
  /** The mask canvas's CSS cursor. */
  cursor: string;
  /** Whether the loading veil covers the stage. */
  veiled: boolean;
  pointers: MaskStagePointers;
  /** Drawn over the picture, under the veil. */
  brushCursor: ReactNode;
  /** Drawn over everything, the veil included. */
  toolbar: ReactNode;
}

function pointerInput(event: ReactPointerEvent): MaskPointerInput {
  return {
    pointerId: event.pointerId,
    pointerType: event.pointerType,
    button: event.button,
    altKey: event.altKey,
    x: event.clientX,
    y: event.clientY,
  };
}

/** The stage: the picture box with the picture, its tint and the mask on it, zoomed and panned by `view`. */
export function MaskCanvasStage({
  stageRef,
  boxRef,
  pictureRef,
  tintRef,
  maskRef,
  view,
  box,
  toolbarRoom,
  cursor,
  veiled,
  pointers,
  brushCursor,
  toolbar,
}: MaskCanvasStageProps) {
  const onPointerDown = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    if (!pointers.pointerDown(pointerInput(event))) return;
    event.preventDefault();
    try {
      event.currentTarget.setPointerCapture?.(event.pointerId);
    } catch {
      // A pointer that is already gone cannot be captured; its release still arrives.
    }
  };
  const onPointerEnd = (event: ReactPointerEvent<HTMLCanvasElement>) => pointers.pointerEnd(event.pointerId);

  return (
    <div
      ref={stageRef}
      data-mask-stage
      className="relative flex min-h-0 flex-1 items-center justify-center overflow-hidden"
    >
      <div
        className="flex h-full w-full items-start justify-center pt-2"
        style={{ paddingBottom: toolbarRoom }}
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
              <canvas ref={pictureRef} data-picture-canvas className="absolute inset-0 h-full w-full" />
              <canvas
                ref={tintRef}
                data-tint-canvas
                className="pointer-events-none absolute inset-0 h-full w-full"
              />
              <canvas
                ref={maskRef}
                data-mask-canvas
                className="absolute inset-0 h-full w-full opacity-0"
                style={{ touchAction: "none", cursor }}
                onPointerDown={onPointerDown}
                onPointerMove={(event) => pointers.pointerMove(pointerInput(event))}
                onPointerUp={onPointerEnd}
                onPointerCancel={onPointerEnd}
                onLostPointerCapture={onPointerEnd}
                onPointerLeave={(event) => pointers.pointerLeave(event.pointerType)}
              />
            </div>
          </div>
        </div>
      </div>
      {brushCursor}
      {veiled && (
        <div className="absolute inset-0 flex items-center justify-center bg-gray-50/80 text-sm text-gray-500 dark:bg-gray-950/80">
          {MaskEditorTexts.loading}
        </div>
      )}
      {toolbar}
    </div>
  );
}
