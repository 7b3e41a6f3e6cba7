import { rectangleBounds, type SelectionRectangle as Rectangle } from "../../lib/dragSelection";

/** The drawn rubber band, fixed over the page content and below every overlay; it takes no pointer events. */
export function SelectionRectangle({ rectangle }: { rectangle: Rectangle }) {
  const bounds = rectangleBounds(rectangle);
  const scrollX = window.scrollX || 0;
  const scrollY = window.scrollY || 0;
  return (
    <div
      data-selection-rectangle
      aria-hidden="true"
      className="pointer-events-none fixed z-30 border border-blue-500 bg-blue-500/15"
      style={{
        left: bounds.left - scrollX,
        top: bounds.top - scrollY,
        width: bounds.right - bounds.left,
        height: bounds.bottom - bounds.top,
      }}
    />
  );
}
