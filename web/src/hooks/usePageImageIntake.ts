import { useEffect, useState } from "react";
import { addImageFiles } from "../engine/taskEngine";

function hasFiles(event: DragEvent): boolean {
  const types = event.dataTransfer?.types;
  return types ? Array.from(types).includes("Files") : false;
}

/**
 * Images pasted or dropped anywhere in the page become reference images; nothing dropped is ever opened or
 * inserted by the web view. Gives whether a drag of files is over the page (the drop overlay is shown).
 */
export function usePageImageIntake(): boolean {
  const [overlayVisible, setOverlayVisible] = useState(false);

  useEffect(() => {
    let depth = 0;

    const onPaste = (event: ClipboardEvent) => {
      const items = Array.from(event.clipboardData?.items ?? []);
      const files = items
        .filter((item) => typeof item.type === "string" && item.type.startsWith("image/"))
        .map((item) => item.getAsFile())
        .filter((file): file is File => file !== null);
      if (files.length === 0) return;
      event.preventDefault();
      void addImageFiles(files);
    };
    const onDragEnter = (event: DragEvent) => {
      event.preventDefault();
      event.stopPropagation();
      depth += 1;
      if (hasFiles(event)) setOverlayVisible(true);
    };
    const onDragOver = (event: DragEvent) => {
      event.preventDefault();
      event.stopPropagation();
    };
    const onDragLeave = (event: DragEvent) => {
      event.preventDefault();
      event.stopPropagation();
      depth -= 1;
      if (depth === 0) setOverlayVisible(false);
    };
    const onDrop = (event: DragEvent) => {
      event.preventDefault();
      event.stopPropagation();
      depth = 0;
      setOverlayVisible(false);
      const files = Array.from(event.dataTransfer?.files ?? []);
      if (files.length > 0) void addImageFiles(files);
    };

    document.addEventListener("paste", onPaste);
    document.addEventListener("dragenter", onDragEnter);
    document.addEventListener("dragover", onDragOver);
    document.addEventListener("dragleave", onDragLeave);
    document.addEventListener("drop", onDrop);
    return () => {
      document.removeEventListener("paste", onPaste);
      document.removeEventListener("dragenter", onDragEnter);
      document.removeEventListener("dragover", onDragOver);
      document.removeEventListener("dragleave", onDragLeave);
      document.removeEventListener("drop", onDrop);
    };
  }, []);

  return overlayVisible;
}
