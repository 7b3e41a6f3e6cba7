/**
 * The element's bounding rectangle, or null when there is nothing to measure: no element, an element
 * that is not attached to the document, one without a box API, or a measurement that throws.
 */
export function measureElement(element: Element | null | undefined): DOMRect | null {
  if (!element || !element.isConnected) return null;
  if (typeof element.getBoundingClientRect !== "function") return null;
  try {
    return element.getBoundingClientRect();
  } catch {
    return null;
  }
}
