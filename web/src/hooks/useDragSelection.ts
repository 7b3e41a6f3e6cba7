// The history grid's rubber-band selection: document listeners for press, move, release and wheel
// (capture phase; the wheel listener is not passive so it can cancel), a window scroll listener that
// hears every scrolling element, and the edge auto-scroll timer. The gesture lives outside the store;
// only the resulting selection goes into `selectedTaskIds`.

import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import {
  AUTO_SCROLL_PERIOD_MS,
  AUTO_SCROLL_STEP_PX,
  DRAG_CLICK_SUPPRESS_MS,
  DRAG_THRESHOLD_PX,
  WHEEL_HINT_INTERVAL_MS,
  canStartDragSelection,
  edgeScrollDirection,
  isApplePlatform,
  rectangleBounds,
  sameIds,
  selectionForRectangle,
  selectionModifierHeld,
  wheelHintText,
  type CardBox,
  type PageBox,
  type SelectionRectangle,
} from "../lib/dragSelection";
import { useAppStore } from "../store/appStore";
import { listenCancelable } from "./cancelableListeners";
import { useLatest } from "./useLatest";

interface Point {
  x: number;
  y: number;
}

interface Gesture {
  active: boolean;
  moved: boolean;
  startedOnCard: boolean;
  additive: boolean;
  baseline: string[];
  anchor: Point | null;
  lastPointer: Point | null;
  autoScroll: { timer: ReturnType<typeof setInterval>; direction: -1 | 1 } | null;
  lastWheelHint: number;
  /**
   * Whether the primary button is down, from the mouse's own events: set by its press, cleared by its
   * release, and read from the buttons a move reports (a release outside the page's sight shows there).
   * The wheel's own `buttons` cannot be used: WebKitGTK reports 0 on wheel events while the button is held.
   */
  primaryDown: boolean;
}

const BODY_CLASSES = ["select-none", "drag-selecting"];

function scrollOffsets(): Point {
  return { x: window.scrollX || window.pageXOffset || 0, y: window.scrollY || window.pageYOffset || 0 };
}

function pressedElement(event: MouseEvent): Element | null {
  if (event.target instanceof Element) return event.target;
  if (typeof document.elementFromPoint !== "function") return null;
  return document.elementFromPoint(event.clientX, event.clientY);
}

/** The grid's card wrappers with their boxes in page coordinates. */
function measureCards(grid: Element | null): CardBox[] {
  if (!grid) return [];
  const { x, y } = scrollOffsets();
  const cards: CardBox[] = [];
  for (const wrapper of grid.querySelectorAll(".task-card-wrapper")) {
    const id = wrapper.getAttribute("data-task-id");
    if (!id) continue;
    const rect = wrapper.getBoundingClientRect();
    cards.push({
      id,
      box: { left: rect.left + x, right: rect.right + x, top: rect.top + y, bottom: rect.bottom + y },
    });
  }
  return cards;
}

export interface DragSelection {
  /** The rectangle being drawn, in page coordinates, or null. */
  rectangle: SelectionRectangle | null;
  /**
   * For a card click: true (and the click's default action cancelled) while the click that follows a drag
   * is to be swallowed; otherwise resets the deadline and answers false.
   */
  swallowClick: (event: { preventDefault(): void }) => boolean;
}

/**
 * The boxes, in page coordinates, of cards the grid shows but the document does not hold (they are off screen),
 * for those that may meet the given bounds; `inDocument` holds the ids of the cards measured in the document.
 */
export type OffDocumentCards = (bounds: PageBox, inDocument: ReadonlySet<string>) => CardBox[];

export function useDragSelection(
  gridRef: RefObject<Element | null>,
  offDocumentCards?: OffDocumentCards,
): DragSelection {
  const [rectangle, setRectangle] = useState<SelectionRectangle | null>(null);
  const clickDeadline = useRef(0);
  const offDocument = useLatest(offDocumentCards);
  const gesture = useRef<Gesture>({
    active: false,
    moved: false,
    startedOnCard: false,
    additive: false,
    baseline: [],
    anchor: null,
    lastPointer: null,
    autoScroll: null,
    lastWheelHint: 0,
    primaryDown: false,
  });

  useEffect(() => {
    const state = gesture.current;
    const apple = isApplePlatform();

    const stopAutoScroll = () => {
      if (state.autoScroll) clearInterval(state.autoScroll.timer);
      state.autoScroll = null;
    };
    const startAutoScroll = (direction: -1 | 1) => {
      if (state.autoScroll?.direction === direction) return;
      stopAutoScroll();
      const timer = setInterval(() => {
        window.scrollBy({ top: AUTO_SCROLL_STEP_PX * direction, left: 0, behavior: "instant" });
      }, AUTO_SCROLL_PERIOD_MS);
      state.autoScroll = { timer, direction };
    };

    const applyRectangle = (next: SelectionRectangle) => {
      setRectangle(next);
      const store = useAppStore.getState();
      const cards = measureCards(gridRef.current);
      const more = offDocument.current?.(rectangleBounds(next), new Set(cards.map((card) => card.id))) ?? [];
      const selection = selectionForRectangle(
        state.baseline,
        next,
        more.length > 0 ? [...cards, ...more] : cards,
      );
      if (!sameIds(selection, store.selectedTaskIds)) store.setSelectedTaskIds(selection);
    };
    const rectangleTo = (pointer: Point): SelectionRectangle | null => {
      if (!state.anchor) return null;
      const { x, y } = scrollOffsets();
      return {
        startPageX: state.anchor.x,
        startPageY: state.anchor.y,
        currentPageX: pointer.x + x,
        currentPageY: pointer.y + y,
      };
    };

    const endGesture = (release: boolean) => {
      if (state.active) document.body.classList.remove(...BODY_CLASSES);
      if (release && state.active && !state.moved && !state.startedOnCard && !state.additive) {
        useAppStore.getState().clearSelection();
      }
      if (release && state.active && state.moved) clickDeadline.current = Date.now() + DRAG_CLICK_SUPPRESS_MS;
      stopAutoScroll();
      state.active = false;
      state.anchor = null;
      state.lastPointer = null;
      setRectangle(null);
    };

    const onPress = (event: MouseEvent) => {
      if (event.button !== 0) return;
      state.primaryDown = true;
      const element = pressedElement(event);
      if (!canStartDragSelection(element)) return;
      const { x, y } = scrollOffsets();
      state.startedOnCard = element?.closest(".task-card-wrapper") != null;
      state.additive = selectionModifierHeld(event, apple);
      state.baseline = [...useAppStore.getState().selectedTaskIds];
      state.anchor = { x: event.clientX + x, y: event.clientY + y };
      state.lastPointer = { x: event.clientX, y: event.clientY };
      state.active = true;
      state.moved = false;
      document.body.classList.add(...BODY_CLASSES);
      setRectangle({
        startPageX: state.anchor.x,
        startPageY: state.anchor.y,
        currentPageX: state.anchor.x,
        currentPageY: state.anchor.y,
      });
      event.preventDefault();
    };

    const onMove = (event: MouseEvent) => {
      state.primaryDown = (event.buttons & 1) !== 0;
      if (!state.active) return;
      state.lastPointer = { x: event.clientX, y: event.clientY };
      const next = rectangleTo(state.lastPointer);
      if (!next) return;
      const distance = Math.hypot(next.currentPageX - next.startPageX, next.currentPageY - next.startPageY);
      if (!state.moved && distance < DRAG_THRESHOLD_PX) return;
      state.moved = true;
      applyRectangle(next);
      event.preventDefault();
      const direction = edgeScrollDirection(event.clientY, window.innerHeight);
      if (direction === 0) stopAutoScroll();
      else startAutoScroll(direction);
    };

    const onScroll = () => {
      if (!state.active || !state.moved || !state.lastPointer) return;
      const next = rectangleTo(state.lastPointer);
      if (next) applyRectangle(next);
    };

    const onWheel = (event: WheelEvent) => {
      if (!state.active) return;
      if (!state.primaryDown) {
        endGesture(false);
        return;
      }
      if (!state.moved || !(event.ctrlKey || event.metaKey)) return;
      event.preventDefault();
      const now = Date.now();
      if (now - state.lastWheelHint > WHEEL_HINT_INTERVAL_MS) {
        state.lastWheelHint = now;
        useAppStore.getState().showToast(wheelHintText(apple), "info");
      }
    };

    const onRelease = (event: MouseEvent) => {
      if (event.button === 0) state.primaryDown = false;
      endGesture(true);
    };

    document.addEventListener("mousedown", onPress, true);
    document.addEventListener("mousemove", onMove, true);
    document.addEventListener("mouseup", onRelease, true);
    const stopWheel = listenCancelable(document, { wheel: onWheel }, true);
    window.addEventListener("scroll", onScroll, true);
    return () => {
      document.removeEventListener("mousedown", onPress, true);
      document.removeEventListener("mousemove", onMove, true);
      document.removeEventListener("mouseup", onRelease, true);
      stopWheel();
      window.removeEventListener("scroll", onScroll, true);
      stopAutoScroll();
      if (state.active) document.body.classList.remove(...BODY_CLASSES);
      state.active = false;
    };
  }, [gridRef, offDocument]);

  const swallowClick = useCallback((event: { preventDefault(): void }) => {
    if (Date.now() < clickDeadline.current) {
      event.preventDefault();
      return true;
    }
    clickDeadline.current = 0;
    return false;
  }, []);

  return { rectangle, swallowClick };
}
