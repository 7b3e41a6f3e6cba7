// Number fields typed into through an input method. While a composition is open the web view changes the
// field in steps of its own (a pinyin method first deletes the selected text, then puts the committed text
// in), so between them the field reads empty; and what it commits may be full-width digits ("２"), which a
// number field cannot read. Such a field is read once the composition ends, with full-width digits typed in
// again as the digits they are.
import { useEffect, type SyntheticEvent } from "react";
import { useLatest } from "./useLatest";

const FULL_WIDTH_ZERO = 0xff10;

/** The text with its full-width digits (U+FF10 to U+FF19) as ASCII digits. */
export function asciiDigits(text: string): string {
  return text.replace(/[\uff10-\uff19]/g, (digit) =>
    String.fromCharCode(digit.charCodeAt(0) - FULL_WIDTH_ZERO + 0x30),
  );
}

/** Whether the field's change is a step inside a composition; the field is read when it ends instead. */
export function composingChange(event: SyntheticEvent): boolean {
  const native = event.nativeEvent as Partial<InputEvent>;
  return native.isComposing === true;
}

/** Types `text` in place of the `length` characters before the caret; false when the web view refuses. */
function retype(field: HTMLInputElement, length: number, text: string): boolean {
  const document = field.ownerDocument;
  if (typeof document.execCommand !== "function") return false;
  for (let deleted = 0; deleted < length; deleted++) if (!document.execCommand("delete")) return false;
  return document.execCommand("insertText", false, text);
}

/**
 * Reads the field (`read`) when a composition in it ends. Text committed with full-width digits is typed in
 * again as ASCII digits instead, which the field then reports as ordinary input. A number field's text cannot be
 * read or selected from the page, so the web view's own editing does the retyping.
 */
export function useNumberComposition(
  field: HTMLInputElement | null,
  read: (field: HTMLInputElement) => void,
): void {
  const latest = useLatest(read);
  useEffect(() => {
    if (!field) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const onCompositionEnd = (event: CompositionEvent) => {
      const committed = event.data ?? "";
      if (timer !== null) clearTimeout(timer);
      // After the web view has finished with the composition's end.
      timer = setTimeout(() => {
        timer = null;
        if (!field.isConnected) return;
        const digits = asciiDigits(committed);
        const focused = field === field.ownerDocument.activeElement;
        if (digits !== committed && focused && retype(field, committed.length, digits)) return;
        latest.current(field);
      }, 0);
    };
    field.addEventListener("compositionend", onCompositionEnd);
    return () => {
      field.removeEventListener("compositionend", onCompositionEnd);
      if (timer !== null) clearTimeout(timer);
    };
  }, [field, latest]);
}
