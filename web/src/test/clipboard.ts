// Clipboard events as the web view delivers them: a paste carrying typed items, a copy whose data is read back.
import { fireEvent } from "@testing-library/react";

export interface ClipboardItemStub {
  type: string;
  file?: File;
}

/** Pastes plain text and items (images, say) onto the element; returns false when the default was prevented. */
export function pasteInto(element: Element, text: string, items: ClipboardItemStub[] = []): boolean {
  const all = [...(text ? [{ type: "text/plain" }] : []), ...items];
  const clipboardData = {
    getData: (type: string) => (type === "text/plain" ? text : ""),
    items: all.map((item) => ({
      kind: item.file ? "file" : "string",
      type: item.type,
      getAsFile: () => item.file ?? null,
    })),
    types: all.map((item) => item.type),
  };
  return fireEvent.paste(element, { clipboardData });
}

/** Copies from the element; gives what a handler put on the clipboard and whether the default was prevented. */
export function copyFrom(element: Element): { text: string | null; defaultPrevented: boolean } {
  let text: string | null = null;
  const clipboardData = {
    setData: (type: string, value: string) => {
      if (type === "text/plain") text = value;
    },
    getData: () => "",
  };
  const notPrevented = fireEvent.copy(element, { clipboardData });
  return { text, defaultPrevented: !notPrevented };
}
