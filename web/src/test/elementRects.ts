// Layout stand-ins for jsdom, which lays nothing out: give elements a viewport rectangle and the
// window a height, the way a real engine would report them.

export interface Box {
  top: number;
  bottom: number;
  left?: number;
  right?: number;
}

/** Makes `element.getBoundingClientRect()` answer the given box. */
export function placeElement(element: Element, box: Box): void {
  const left = box.left ?? 0;
  const right = box.right ?? 200;
  const rect = {
    top: box.top,
    bottom: box.bottom,
    left,
    right,
    x: left,
    y: box.top,
    width: right - left,
    height: box.bottom - box.top,
  };
  element.getBoundingClientRect = () => ({ ...rect, toJSON: () => rect }) as DOMRect;
}

/** Sets the window's inner height; returns a function that restores the previous one. */
export function setWindowHeight(height: number): () => void {
  const previous = window.innerHeight;
  Object.defineProperty(window, "innerHeight", { configurable: true, writable: true, value: height });
  return () =>
    Object.defineProperty(window, "innerHeight", { configurable: true, writable: true, value: previous });
}
