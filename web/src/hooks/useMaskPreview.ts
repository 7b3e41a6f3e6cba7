import { useEffect, useState } from "react";
import { renderMaskPreview } from "../lib/canvasImage";
import type { InputImage, MaskDraft } from "../lib/records";

/**
 * The data URL of the blue mask preview over the mask target, or "" without a mask, without a target or
 * after a failure. A preview that finishes after a newer change has started is dropped.
 */
export function useMaskPreview(maskDraft: MaskDraft | null, target: InputImage | undefined): string {
  const [url, setUrl] = useState("");
  const maskUrl = maskDraft?.maskDataUrl ?? null;
  const targetId = target?.id ?? null;
  const targetUrl = target?.dataUrl ?? null;

  useEffect(() => {
    if (maskUrl === null || targetId === null || targetUrl === null) {
      setUrl("");
      return;
    }
    let current = true;
    renderMaskPreview(targetUrl, maskUrl).then(
      (preview) => {
        if (current) setUrl(preview);
      },
      () => {
        if (current) setUrl("");
      },
    );
    return () => {
      current = false;
    };
  }, [maskDraft, maskUrl, targetId, targetUrl]);

  return url;
}
