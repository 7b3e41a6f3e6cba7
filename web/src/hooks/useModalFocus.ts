import { useLayoutEffect, type RefObject } from "react";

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

/**
 * The focus of a modal dialog: the dialog takes it when it opens, Tab and Shift+Tab go round the dialog's
 * own controls, focus that lands anywhere else in the page comes back into the dialog, and the opener gets the
 * focus back when the dialog closes. The opener is the control that opened the dialog when it is given (the
 * web view does not focus a button that is clicked), else the element that had the focus. The dialog's box
 * needs a tabIndex of -1, so that it can hold the focus itself.
 */
export function useModalFocus(box: RefObject<HTMLElement | null>, openedBy?: HTMLElement | null): void {
  useLayoutEffect(() => {
    const dialog = box.current;
    if (!dialog) return;
    const document = dialog.ownerDocument;
    const opener = openedBy ?? (document.activeElement as HTMLElement | null);

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Tab" || event.defaultPrevented) return;
      event.preventDefault();
      const stops = tabStops(dialog);
      if (stops.length === 0) {
        dialog.focus({ preventScroll: true });
        return;
      }
      const at = stops.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey
        ? at <= 0
          ? stops.length - 1
          : at - 1
        : at < 0 || at === stops.length - 1
          ? 0
          : at + 1;
      stops[next].focus();
    };
    const onFocusIn = (event: FocusEvent) => {
      if (event.target instanceof Node && !dialog.contains(event.target))
        dialog.focus({ preventScroll: true });
    };
    document.addEventListener("keydown", onKeyDown, true);
    document.addEventListener("focusin", onFocusIn);
    dialog.focus({ preventScroll: true });

    return () => {
      document.removeEventListener("keydown", onKeyDown, true);
      document.removeEventListener("focusin", onFocusIn);
      // Back to the opener when it is still in the page and nothing else took the focus meanwhile.
      const now = document.activeElement;
      const focusLeftHere = !now || now === document.body || dialog.contains(now);
      if (opener && opener.isConnected && focusLeftHere) opener.focus({ preventScroll: true });
    };
  }, [box, openedBy]);
}
