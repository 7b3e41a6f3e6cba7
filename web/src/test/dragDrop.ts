// Drags as the web view delivers them: a shared DataTransfer stand-in (jsdom has none) carried by the
// dragstart, dragover, drop and dragend of one gesture, and file drags from outside the page.
import { createEvent, fireEvent } from "@testing-library/react";

// jsdom has no DragEvent, so the pointer's position is set on the plain event it creates instead.
function fireAt(
  kind: "dragOver" | "drop",
  target: Element,
  transfer: DataTransferStub,
  clientX: number,
): boolean {
  const event = createEvent[kind](target, { dataTransfer: transfer });
  Object.defineProperty(event, "clientX", { value: clientX });
  return fireEvent(target, event);
}

export interface DataTransferStub {
  data: Map<string, string>;
  types: string[];
  files: File[];
  effectAllowed: string;
  dropEffect: string;
  dragImage: { element: Element; x: number; y: number } | null;
  setData: (type: string, value: string) => void;
  getData: (type: string) => string;
  setDragImage: (element: Element, x: number, y: number) => void;
}

export function dataTransfer(
  init: { files?: File[]; types?: string[]; data?: Record<string, string> } = {},
): DataTransferStub {
  const stub: DataTransferStub = {
    data: new Map(Object.entries(init.data ?? {})),
    types: init.types ?? (init.files && init.files.length > 0 ? ["Files"] : Object.keys(init.data ?? {})),
    files: init.files ?? [],
    effectAllowed: "all",
    dropEffect: "none",
    dragImage: null,
    setData: (type, value) => {
      stub.data.set(type, value);
      if (!stub.types.includes(type)) stub.types.push(type);
    },
    getData: (type) => stub.data.get(type) ?? "",
    setDragImage: (element, x, y) => {
      stub.dragImage = { element, x, y };
    },
  };
  return stub;
}

/** One mouse drag from `source`: start it, move over targets at x positions, then drop or end. */
export class MouseDrag {
  readonly transfer = dataTransfer();
  readonly started: boolean;

  constructor(readonly source: Element) {
    this.started = fireEvent.dragStart(source, { dataTransfer: this.transfer });
  }

  over(target: Element, clientX: number): this {
    fireAt("dragOver", target, this.transfer, clientX);
    return this;
  }

  drop(target: Element, clientX = 0): void {
    fireAt("drop", target, this.transfer, clientX);
    fireEvent.dragEnd(this.source, { dataTransfer: this.transfer });
  }

  end(): void {
    fireEvent.dragEnd(this.source, { dataTransfer: this.transfer });
  }
}

/** Files dragged in from outside the page: enter, then leave or drop. */
export function dragFilesIn(files: File[], target: Element = document.body): DataTransferStub {
  const transfer = dataTransfer({ files });
  fireEvent.dragEnter(target, { dataTransfer: transfer });
  fireEvent.dragOver(target, { dataTransfer: transfer });
  return transfer;
}

export function imageFile(name: string, type = "image/png"): File {
  return new File([name], name, { type });
}
