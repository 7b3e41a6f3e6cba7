import { useEffect, useRef, type RefObject } from "react";
import { BRUSH_MAX, BRUSH_MIN } from "../../lib/maskEditorModel";

const POPOVER_GAP_PX = 8;
// The brush-size slider's track length and thickness (h-40 by w-6).
const SLIDER_LENGTH_PX = 160;
const SLIDER_THICKNESS_PX = 24;

export interface BrushSizePopoverProps {
  brushSize: number;
  enabled: boolean;
  /** The toolbar's size button, above which the popover stands; presses on it are not outside presses. */
  anchorRef: RefObject<HTMLButtonElement | null>;
  onSize: (size: number) => void;
  onClose: () => void;
}

/** The upright brush-size slider above its button; it closes on any press outside it and its button. */
export function BrushSizePopover({ brushSize, enabled, anchorRef, onSize, onClose }: BrushSizePopoverProps) {
  const popoverRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onPress = (event: PointerEvent | MouseEvent) => {
      const target = event.target;
      if (!(target instanceof Node)) return;
      if (anchorRef.current?.contains(target) || popoverRef.current?.contains(target)) return;
      onClose();
    };
    document.addEventListener("pointerdown", onPress, true);
    document.addEventListener("mousedown", onPress, true);
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      document.removeEventListener("mousedown", onPress, true);
    };
  }, [anchorRef, onClose]);

  // eslint-disable-next-line react-hooks/refs -- placed from the button as laid out when the popover renders
  const button = anchorRef.current?.getBoundingClientRect();
  const position = button
    ? { left: button.left + button.width / 2, top: button.top - POPOVER_GAP_PX }
    : { left: 0, top: 0 };

  return (
    <div
      ref={popoverRef}
      data-brush-size-popover
      className="fixed z-[100] flex -translate-x-1/2 -translate-y-full flex-col items-center gap-2 rounded-2xl border border-gray-200 bg-white p-3 shadow-xl dark:border-gray-700 dark:bg-gray-900"
      style={position}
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
          disabled={!enabled}
          className="absolute left-1/2 top-1/2 m-0"
          style={{
            width: SLIDER_LENGTH_PX,
            height: SLIDER_THICKNESS_PX,
            transform: "translate(-50%, -50%) rotate(-90deg)",
          }}
          onChange={(event) => onSize(Math.round(Number(event.target.value)))}
        />
      </div>
    </div>
  );
}
