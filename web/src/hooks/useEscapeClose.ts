import { useEffect } from "react";
import { useLatest } from "./useLatest";

interface EscapeEntry {
  id: number;
  handler: () => void;
}

// One page-wide stack: the overlay opened last is the one Escape closes.
const entries: EscapeEntry[] = [];
let nextId = 0;
let listenerInstalled = false;

function onKeyDown(event: KeyboardEvent) {
  if (event.key !== "Escape" || entries.length === 0) return;
  event.preventDefault();
  entries[entries.length - 1].handler();
}

export const EscapeStack = {
  /** Puts a handler on top of the stack; returns its id for `unregister`. */
  register(handler: () => void): number {
    if (!listenerInstalled) {
      window.addEventListener("keydown", onKeyDown);
      listenerInstalled = true;
    }
    const id = nextId++;
    entries.push({ id, handler });
    return id;
  },
  /** Removes the entry wherever it stands; the order of the others stays. */
  unregister(id: number): void {
    const index = entries.findIndex((entry) => entry.id === id);
    if (index >= 0) entries.splice(index, 1);
  },
  /** Number of registered overlays. */
  size(): number {
    return entries.length;
  },
};

/** While `open`, Escape calls `onEscape` when this overlay is the top-most registered one. */
export function useEscapeClose(open: boolean, onEscape: () => void): void {
  const latest = useLatest(onEscape);
  useEffect(() => {
    if (!open) return;
    const id = EscapeStack.register(() => latest.current());
    return () => EscapeStack.unregister(id);
  }, [open, latest]);
}
