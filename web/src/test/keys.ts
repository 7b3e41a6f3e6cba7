// Key presses as the user makes them: one keydown on the focused element, with its modifiers.
import { fireEvent } from "@testing-library/react";

export interface Modifiers {
  shift?: boolean;
  ctrl?: boolean;
  meta?: boolean;
  alt?: boolean;
}

/** Presses a key on the element; returns false when a handler prevented the default action. */
export function pressKey(element: Element, key: string, modifiers: Modifiers = {}): boolean {
  return fireEvent.keyDown(element, {
    key,
    shiftKey: modifiers.shift ?? false,
    ctrlKey: modifiers.ctrl ?? false,
    metaKey: modifiers.meta ?? false,
    altKey: modifiers.alt ?? false,
  });
}
