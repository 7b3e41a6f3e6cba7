// Rules of the history's rubber-band selection, free of React and of the store: where a drag may begin,
// which cards a rectangle covers and how that changes the selection, and the edge auto-scroll direction.

/** Movement from the press point, in px, after which a press becomes a drag. */
export const DRAG_THRESHOLD_PX = 6;
/** Distance from the window's top and bottom edges, in px, inside which a drag scrolls the page. */
export const EDGE_SCROLL_MARGIN_PX = 40;
export const AUTO_SCROLL_PERIOD_MS = 16;
export const AUTO_SCROLL_STEP_PX = 15;
/** How long after a drag a card click is swallowed. */
export const DRAG_CLICK_SUPPRESS_MS = 250;
export const WHEEL_HINT_INTERVAL_MS = 3000;

/** A rectangle in page coordinates, from the press point to the current pointer. */
export interface SelectionRectangle {
  startPageX: number;
  startPageY: number;
  currentPageX: number;
  currentPageY: number;
}

export interface PageBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface CardBox {
  id: string;
  box: PageBox;
}

const APPLE_PLATFORM = /Mac|iPod|iPhone|iPad/;

export function isApplePlatform(
  platform: string = typeof navigator === "undefined" ? "" : navigator.platform,
): boolean {
  return APPLE_PLATFORM.test(platform ?? "");
}

/** The selection modifier: Meta on Apple platforms, Ctrl elsewhere. */
export function selectionModifierHeld(
  event: { metaKey: boolean; ctrlKey: boolean },
  apple = isApplePlatform(),
): boolean {
  return apple ? event.metaKey : event.ctrlKey;
}

/** The toast that tells a user who turns the wheel with the modifier held during a drag what to do instead. */
export function wheelHintText(apple = isApplePlatform()): string {
  return `松开 ${apple ? "⌘" : "Ctrl"} 键使用滚轮，或拖至边缘自动滚动`;
}

const EXCLUDED_REGIONS = "[data-input-bar], [data-no-drag-select], [data-lightbox-root]";
const EXCLUDED_CONTROLS = "button, a, input, textarea, select";

/** Whether a press on this element may begin a drag selection. */
export function canStartDragSelection(element: Element | null): boolean {
  if (!element) return false;
  if (!element.closest("[data-drag-select-surface]")) return false;
  if (element.closest(EXCLUDED_REGIONS)) return false;
  return element.closest(EXCLUDED_CONTROLS) === null;
}

export function rectangleBounds(rectangle: SelectionRectangle): PageBox {
  return {
    left: Math.min(rectangle.startPageX, rectangle.currentPageX),
    right: Math.max(rectangle.startPageX, rectangle.currentPageX),
    top: Math.min(rectangle.startPageY, rectangle.currentPageY),
    bottom: Math.max(rectangle.startPageY, rectangle.currentPageY),
  };
}

/** Overlap with a positive area; boxes that only touch do not count. */
export function rectangleHits(bounds: PageBox, box: PageBox): boolean {
  return (
    bounds.left < box.right && bounds.right > box.left && bounds.top < box.bottom && bounds.bottom > box.top
  );
}

/**
 * The selection while a rectangle is drawn: the baseline with every covered card toggled against it.
 * Cards the rectangle leaves return to their baseline state; ids of cards not shown keep theirs.
 */
export function selectionForRectangle(
  baseline: readonly string[],
  rectangle: SelectionRectangle,
  cards: readonly CardBox[],
): string[] {
  const bounds = rectangleBounds(rectangle);
  const inBaseline = new Set(baseline);
  const result = [...baseline];
  for (const card of cards) {
    const hit = rectangleHits(bounds, card.box);
    const index = result.indexOf(card.id);
    if (hit && inBaseline.has(card.id)) {
      if (index >= 0) result.splice(index, 1);
    } else if (hit) {
      if (index < 0) result.push(card.id);
    } else if (!inBaseline.has(card.id) && index >= 0) {
      result.splice(index, 1);
    }
  }
  return result;
}

/** -1 near the top edge, +1 near the bottom edge, 0 elsewhere. */
export function edgeScrollDirection(
  clientY: number,
  viewportHeight: number,
  margin: number = EDGE_SCROLL_MARGIN_PX,
): -1 | 0 | 1 {
  if (clientY < margin) return -1;
  if (clientY > viewportHeight - margin) return 1;
  return 0;
}

export function sameIds(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((id, index) => id === b[index]);
}
