import {
  Virtualizer,
  observeWindowOffset,
  observeWindowRect,
  windowScroll,
  type VirtualizerOptions,
} from "@tanstack/react-virtual";
import { useLayoutEffect, useReducer, useState } from "react";
import { flushSync } from "react-dom";

export type WindowGridVirtualizer = Virtualizer<Window, Element>;

type GridOptions = Omit<
  VirtualizerOptions<Window, Element>,
  | "getScrollElement"
  | "observeElementRect"
  | "observeElementOffset"
  | "scrollToFn"
  | "initialOffset"
  | "onChange"
>;

/**
 * A virtualizer of rows scrolled by the window, like the library's own window hook, except that each change of
 * the scrolling is first offered to `takeChange`: when it answers true it has brought the document up to date
 * by itself and the component is not rendered again for that change.
 */
export function useWindowGridVirtualizer(
  options: GridOptions,
  takeChange: (virtualizer: WindowGridVirtualizer) => boolean,
): WindowGridVirtualizer {
  const [, rerender] = useReducer((count: number) => count + 1, 0);
  const resolved: VirtualizerOptions<Window, Element> = {
    getScrollElement: () => (typeof document === "undefined" ? null : window),
    observeElementRect: observeWindowRect,
    observeElementOffset: observeWindowOffset,
    scrollToFn: windowScroll,
    initialOffset: () => (typeof document === "undefined" ? 0 : window.scrollY),
    ...options,
    onChange: (instance, sync) => {
      if (takeChange(instance)) return;
      if (sync) flushSync(rerender);
      else rerender();
    },
  };
  const [virtualizer] = useState(() => new Virtualizer(resolved));
  virtualizer.setOptions(resolved);
  useLayoutEffect(() => virtualizer._didMount(), [virtualizer]);
  useLayoutEffect(() => virtualizer._willUpdate());
  return virtualizer;
}
