// The composer's number fields as the web view keeps them: for text it cannot read as a number ("3x",
// "abc") a number field reports the value "" and flags the input as bad, so the field's own validity, not
// its value, tells an empty field from an unreadable one.
import { useLayoutEffect } from "react";

/** What the field holds as far as it can be read: its value, or null for text that is not a number. */
export function readNumberField(field: HTMLInputElement): string | null {
  return field.validity?.badInput ? null : field.value;
}

/**
 * Keeps a number field, while it is not being typed in, showing the text the page holds for it. A field
 * left with unreadable text reports "" as its value, so a text of "" given by the page would otherwise
 * leave the unreadable text on show (also once the field is disabled).
 */
export function useShownNumberText(field: HTMLInputElement | null, text: string): void {
  useLayoutEffect(() => {
    if (field && field !== field.ownerDocument.activeElement) showNumberText(field, text);
  });
}

/** Writes the text into the field, also over text the field holds but cannot read as a number. */
export function showNumberText(field: HTMLInputElement, text: string): void {
  if (field.validity?.badInput || field.value !== text) field.value = text;
}
