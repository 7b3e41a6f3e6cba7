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
 *
 * The library's hook renders again on every change and offers no way to skip one, so this hook drives the
 * virtualizer as that hook does, and that includes calling its `_didMount` and `_willUpdate`: the library's
 * own React binding calls them, but they are not part of its documented interface and may change in any
 * release. This is why package.json pins `@tanstack/react-virtual` to one exact version (which pins
 * `@tanstack/virtual-core` in turn); before moving it, compare this hook with the library's `useVirtualizerBase`
 * of the new version.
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
