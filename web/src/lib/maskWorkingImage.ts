// The picture the mask editor paints on: at most 1920 px on its long side and always PNG, so that the mask
// drawn on it has the pixel size of the reference image that is stored and sent.
import { canvasToBlob, CanvasTexts, loadImageElement } from "./canvasImage";
import { fitWorkingSize, isPngDataUrl } from "./maskEditorModel";

export interface WorkingImage {
  dataUrl: string;
  width: number;
  height: number;
  /** The scale applied (1 when the size is unchanged). */
  scale: number;
  resized: boolean;
  sourceWidth: number;
  sourceHeight: number;
  /** The picture was drawn again and encoded as PNG (resized, or not PNG to begin with). */
  reencoded: boolean;
}

/** A blob as a data URL; a failed read gives the reader's error or "图片导出失败". */
export function readBlobAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () =>
      typeof reader.result === "string"
        ? resolve(reader.result)
        : reject(new Error(CanvasTexts.exportFailed));
    reader.onerror = () => reject(reader.error ?? new Error(CanvasTexts.exportFailed));
    reader.readAsDataURL(blob);
  });
}

export async function prepareWorkingImage(dataUrl: string): Promise<WorkingImage> {
  const image = await loadImageElement(dataUrl);
  const sourceWidth = image.naturalWidth;
  const sourceHeight = image.naturalHeight;
  const fit = fitWorkingSize(sourceWidth, sourceHeight);
  const base = {
    width: fit.width,
    height: fit.height,
    scale: fit.scale,
    resized: fit.resized,
    sourceWidth,
    sourceHeight,
  };
  if (!fit.resized && isPngDataUrl(dataUrl)) return { ...base, dataUrl, reencoded: false };
  const canvas = document.createElement("canvas");
  canvas.width = fit.width;
  canvas.height = fit.height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error(CanvasTexts.noCanvas);
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  context.drawImage(image, 0, 0, fit.width, fit.height);
  const blob = await canvasToBlob(canvas, "image/png");
  return { ...base, dataUrl: await readBlobAsDataUrl(blob), reencoded: true };
}

/** The toast after a resize: the source size and the working size. */
export function resizeToastText(
  working: Pick<WorkingImage, "sourceWidth" | "sourceHeight" | "width" | "height">,
): string {
  return (
    "已为遮罩编辑按官方要求调整图片尺寸：\n" +
    `${working.sourceWidth}×${working.sourceHeight} → ${working.width}×${working.height}`
  );
}
