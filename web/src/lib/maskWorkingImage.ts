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

/** The working image with the picture to draw on the picture canvas (the working image, decoded). */
export interface PreparedWorkingImage extends WorkingImage {
  picture: CanvasImageSource;
}

/**
 * Decoding and PNG encoding done away from the page thread (the image worker's). Each answers null where it
 * cannot do its part, and the page thread then does the whole preparation itself.
 */
export interface WorkingImageCodec {
  decode(dataUrl: string): Promise<{ bitmap: ImageBitmap; width: number; height: number } | null>;
  /** The bitmap drawn at the size with high-quality smoothing, as PNG; takes the bitmap over. */
  encodePng(
    bitmap: ImageBitmap,
    width: number,
    height: number,
  ): Promise<{ dataUrl: string; bitmap: ImageBitmap } | null>;
}

function workingBase(dataUrl: string, sourceWidth: number, sourceHeight: number) {
  const fit = fitWorkingSize(sourceWidth, sourceHeight);
  return {
    keepsSource: !fit.resized && isPngDataUrl(dataUrl),
    base: {
      width: fit.width,
      height: fit.height,
      scale: fit.scale,
      resized: fit.resized,
      sourceWidth,
      sourceHeight,
    },
  };
}

async function prepareOnPageThread(dataUrl: string): Promise<PreparedWorkingImage> {
  const image = await loadImageElement(dataUrl);
  const { keepsSource, base } = workingBase(dataUrl, image.naturalWidth, image.naturalHeight);
  if (keepsSource) return { ...base, dataUrl, reencoded: false, picture: image };
  const canvas = document.createElement("canvas");
  canvas.width = base.width;
  canvas.height = base.height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error(CanvasTexts.noCanvas);
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  context.drawImage(image, 0, 0, base.width, base.height);
  const blob = await canvasToBlob(canvas, "image/png");
  const encoded = await readBlobAsDataUrl(blob);
  return { ...base, dataUrl: encoded, reencoded: true, picture: await loadImageElement(encoded) };
}

async function prepareWithCodec(
  dataUrl: string,
  codec: WorkingImageCodec,
): Promise<PreparedWorkingImage | null> {
  const decoded = await codec.decode(dataUrl);
  if (!decoded) return null;
  const { keepsSource, base } = workingBase(dataUrl, decoded.width, decoded.height);
  if (keepsSource) return { ...base, dataUrl, reencoded: false, picture: decoded.bitmap };
  const encoded = await codec.encodePng(decoded.bitmap, base.width, base.height);
  if (!encoded) return null;
  return { ...base, dataUrl: encoded.dataUrl, reencoded: true, picture: encoded.bitmap };
}

/**
 * The working image of a picture, and the picture to draw for it. With a codec the decoding, scaling and
 * encoding happen there (a 4000 x 3000 photo holds the page thread up for seconds otherwise); where it cannot
 * do them, or fails, the page thread does the same work, so the result and its failure texts do not depend on it.
 */
export async function prepareWorkingImage(
  dataUrl: string,
  codec?: WorkingImageCodec,
): Promise<PreparedWorkingImage> {
  if (codec) {
    const prepared = await prepareWithCodec(dataUrl, codec).catch(() => null);
    if (prepared) return prepared;
  }
  return prepareOnPageThread(dataUrl);
}

/** Frees a decoded picture's pixels now rather than at the next garbage collection. */
export function releasePicture(picture: CanvasImageSource): void {
  if (typeof ImageBitmap !== "undefined" && picture instanceof ImageBitmap) picture.close();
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
