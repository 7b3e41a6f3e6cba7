import { useLayoutEffect, useRef, type RefObject } from "react";
import { CURSOR_ARM_PX } from "../../lib/maskEditorModel";
import type { Point } from "../../lib/panZoom";

export interface BrushCursorProps {
  /** Where a mouse or pen hovers, in stage coordinates. */
  hoverPoint: Point | null;
  /** Whether, with nothing hovering, it shows at the picture's centre (while the size is being chosen). */
  atCentre: boolean;
  hidden: boolean;
  radius: number;
  stageSize: { width: number; height: number };
  stageRef: RefObject<HTMLElement | null>;
  boxRef: RefObject<HTMLElement | null>;
}

/** The centre of the picture box in stage coordinates, or none before it is laid out. */
function visibleCentre(stage: HTMLElement | null, box: HTMLElement | null): Point | null {
  const stageRect = stage?.getBoundingClientRect();
  const picture = box?.getBoundingClientRect();
  if (!stageRect || !picture || picture.width === 0) return null;
  return {
    x: picture.left + picture.width / 2 - stageRect.left,
    y: picture.top + picture.height / 2 - stageRect.top,
  };
}

/**
 * The brush's outline and cross hair over the stage, drawn sharp at the screen's pixel ratio: under a
 * hovering mouse or pen, else at the picture's centre while the size is being chosen.
 */
export function BrushCursor({
  hoverPoint,
  atCentre,
  hidden,
  radius,
  stageSize,
  stageRef,
  boxRef,
}: BrushCursorProps) {
  const ref = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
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
    const point = hidden
      ? null
      : (hoverPoint ?? (atCentre ? visibleCentre(stageRef.current, boxRef.current) : null));
    if (!point) return;
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    const { x, y } = point;
    const ring = (ringRadius: number, colour: string) => {
      context.beginPath();
      context.arc(x, y, Math.max(0, ringRadius), 0, Math.PI * 2);
      context.strokeStyle = colour;
      context.lineWidth = 1;
      context.stroke();
    };
    ring(radius + 1, "rgba(0, 0, 0, 0.4)");
    ring(radius - 1, "rgba(0, 0, 0, 0.4)");
    ring(radius, "rgba(255, 255, 255, 0.9)");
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
  return (
    <canvas
      ref={ref}
      data-cursor-canvas
      aria-hidden="true"
      className="pointer-events-none absolute inset-0 h-full w-full"
    />
  );
}
