import { useLayoutEffect, useRef, type RefObject } from "react";
import { useLatest } from "./useLatest";

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type='hidden'])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]:not([tabindex='-1'])",
  "[contenteditable='true']",
].join(",");

/** The elements inside the box that Tab reaches, in document order. */
export function tabStops(box: Element): HTMLElement[] {
  return Array.from(box.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (element) => !element.closest("[hidden], [inert]"),
  );
}

// --- the open layers ---------------------------------------------------------------------------------
// Every open modal layer of the page, in the order they opened. The one that holds the focus is the one on
// top: the highest stacking level, and of equal levels the one opened last (the lightbox over the detail
// view, a confirmation over the mask editor). The layers below keep their place and take the focus back
// when the ones above them close.

interface Layer {
  level: number;
  /** The layer's box while it is drawn: it holds the focus and the controls Tab goes round. */
  element: HTMLElement | null;
  /** Where the focus goes back to when the layer closes. */
  opener: HTMLElement | null;
}

const layers: Layer[] = [];

function topLayer(): Layer | null {
  let top: Layer | null = null;
  for (const layer of layers) if (!top || layer.level >= top.level) top = layer;
  return top;
}

function focusBox(box: HTMLElement): void {
  box.focus({ preventScroll: true });
}

function holds(layer: Layer, node: Node | null): boolean {
  return node !== null && layer.element !== null && layer.element.contains(node);
}

/** Moves the focus into the layer, or away from what it covers while the layer has no box drawn yet. */
function takeFocus(layer: Layer, document: Document): void {
  if (layer.element) {
    focusBox(layer.element);
    return;
  }
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body) active.blur();
}

function onKeyDown(event: KeyboardEvent): void {
  const top = topLayer();
  if (!top) return;
  const target = event.target instanceof Node ? event.target : null;
  if (event.key === "Tab") {
    event.preventDefault();
    const box = top.element;
    if (!box) return;
    const stops = tabStops(box);
    if (stops.length === 0) {
      focusBox(box);
      return;
    }
    const at = target instanceof HTMLElement ? stops.indexOf(target) : -1;
    const step = event.shiftKey ? -1 : 1;
    const first = at < 0 ? (event.shiftKey ? stops.length - 1 : 0) : at + step;
    // A control that is not drawn (a button for narrow screens only) does not take the focus: the next does.
    for (let tried = 0; tried < stops.length; tried++) {
      const stop = stops[(((first + tried * step) % stops.length) + stops.length) % stops.length];
      stop.focus();
      if (box.ownerDocument.activeElement === stop) return;
    }
    focusBox(box);
    return;
  }
  // A key meant for a control the layer covers never reaches it: the focus goes into the layer instead.
  // Escape goes on to the escape stack, which closes the top-most overlay.
  const document = (target as Node | null)?.ownerDocument ?? window.document;
  const onPage = target === null || target === document.body || target === document.documentElement;
  if (holds(top, target) || onPage || event.key === "Escape") return;
  event.preventDefault();
  event.stopPropagation();
  takeFocus(top, document);
}

function onFocusIn(event: FocusEvent): void {
  const top = topLayer();
  const target = event.target instanceof Node ? event.target : null;
  if (!top || target === null || holds(top, target)) return;
  takeFocus(top, target.ownerDocument ?? window.document);
}

let listening = false;

function listen(): void {
  if (listening) return;
  listening = true;
  document.addEventListener("keydown", onKeyDown, true);
  document.addEventListener("focusin", onFocusIn, true);
}

// The web view does not focus a button that is clicked, so the control a click opened a layer from is
// noted here, for the moment of that click.
let clickedControl: HTMLElement | null = null;
if (typeof document !== "undefined") {
  document.addEventListener(
    "click",
    (event) => {
      const control = event.target instanceof Element ? event.target.closest<HTMLElement>(FOCUSABLE) : null;
      clickedControl = control;
      setTimeout(() => {
        if (clickedControl === control) clickedControl = null;
      }, 0);
    },
    true,
  );
}

function openerOf(document: Document): HTMLElement | null {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body) return active;
  return clickedControl?.isConnected ? clickedControl : null;
}

/** The stacking levels of the page's modal layers (their z-index), from which the top-most is found. */
export const LayerLevel = {
  settingsPanel: 50,
  taskDetail: 50,
  lightbox: 60,
  detailViewer: 60,
  sizePicker: 70,
  maskEditor: 80,
  confirmDialog: 110,
} as const;

export interface ModalFocusOptions {
  /** Whether the layer is open; a layer mounted only while it is open leaves it at true. */
  open?: boolean;
  /** The control that opened the layer, where the caller knows it. */
  opener?: HTMLElement | null;
  /** The layer's stacking level: of the open layers, the highest holds the focus. */
  level: number;
}

/**
 * The focus of a modal layer: the layer's box takes it when the layer opens, Tab and Shift+Tab go round the
 * layer's own controls, focus that lands anywhere else in the page comes back into the layer, a key meant for
 * a control the layer covers never reaches it, and the opener gets the focus back when the layer closes.
 * When layers stack, only the top-most does all this; the others wait until it closes. The opener is the
 * control given, else the element that had the focus, else the control whose click opened the layer. The
 * box needs a tabIndex of -1, so that it can hold the focus itself; it may be drawn later than the layer
 * opens, and drawn anew while it is open.
 */
export function useModalFocus(
  box: RefObject<HTMLElement | null>,
  { open = true, opener, level }: ModalFocusOptions,
): void {
  const layerRef = useRef<Layer | null>(null);
  const givenOpener = useLatest(opener);

  useLayoutEffect(() => {
    if (!open) return;
    const document = box.current?.ownerDocument ?? window.document;
    const layer: Layer = { level, element: box.current, opener: givenOpener.current ?? openerOf(document) };
    layers.push(layer);
    layerRef.current = layer;
    listen();
    if (topLayer() === layer) takeFocus(layer, document);

    return () => {
      layerRef.current = null;
      const index = layers.indexOf(layer);
      if (index >= 0) layers.splice(index, 1);
      const now = document.activeElement;
      const focusLeftHere = !now || now === document.body || !now.isConnected || holds(layer, now);
      if (!focusLeftHere) return;
      const top = topLayer();
      const back = layer.opener?.isConnected ? layer.opener : null;
      if (back && (!top || holds(top, back))) back.focus({ preventScroll: true });
      else if (top) takeFocus(top, document);
    };
  }, [box, open, level, givenOpener]);

  // The box drawn for the first time, or anew: the focus goes into it when this layer is the top-most.
  useLayoutEffect(() => {
    const layer = layerRef.current;
    if (!layer || layer.element === box.current) return;
    layer.element = box.current;
    const element = layer.element;
    if (element && topLayer() === layer && !element.contains(element.ownerDocument.activeElement))
      focusBox(element);
  });
}
