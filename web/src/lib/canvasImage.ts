// Image operations on the web view's own decoder and 2D canvas: loading, reading a URL's body (through the
// reader the page installs, so this module does no I/O of its own), PNG re-encoding, edit-mask coverage and
// size checks, the blue mask preview and the mask-target-first order. Holds no state but that reader.
// Mask convention: a PNG of its target's pixel size; alpha 0 marks the area to edit, alpha 255 the area to keep.
import type { InputImage } from "./records";

export type MaskCoverage = "empty" | "partial" | "full";

export const CanvasTexts = {
  loadFailed: "图片加载失败",
  noCanvas: "当前浏览器不支持 Canvas",
  exportFailed: "图片导出失败",
  maskNotPainted: "请先涂抹需要编辑的区域",
  maskSizeMismatch: "遮罩尺寸与遮罩主图不一致，请重新绘制遮罩",
  maskTargetMissing: "遮罩主图已不存在，请重新选择遮罩区域",
} as const;

export const MASK_PREVIEW_COLOR = { red: 59, green: 130, blue: 246 } as const;
/** The preview opacity factor 0.58, in hundredths so the overlay alpha is computed in integers. */
const MASK_PREVIEW_OPACITY_PERCENT = 58;

export function loadImageElement(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(CanvasTexts.loadFailed));
    image.src = src;
  });
}

/** Reads the body behind a URL as a blob, as it came (typed or not). */
export type ImageBlobReader = (url: string) => Promise<Blob>;

let imageBlobReader: ImageBlobReader | null = null;

/**
 * Sets how `fetchImageBlob` reads the body behind a URL; the page installs the image client's reader at start
 * (which hands data URLs to the image worker), and null removes it.
 */
export function setImageBlobReader(reader: ImageBlobReader | null): void {
  imageBlobReader = reader;
}

/** The body behind a URL as a blob; an untyped body is given the fallback media type. */
export async function fetchImageBlob(url: string, fallbackType = "image/png"): Promise<Blob> {
  if (!imageBlobReader) throw new Error("no image reader is installed");
  const blob = await imageBlobReader(url);
  return blob.type ? blob : new Blob([blob], { type: fallbackType });
}

export function canvasToBlob(canvas: HTMLCanvasElement, type = "image/png", quality?: number): Promise<Blob> {
  return new Promise((resolve, reject) => {
    canvas.toBlob(
      (blob) => (blob ? resolve(blob) : reject(new Error(CanvasTexts.exportFailed))),
      type,
      quality,
    );
  });
}

function canvasOfSize(
  width: number,
  height: number,
  readOften: boolean,
): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d", readOften ? { willReadFrequently: true } : undefined);
  if (!context) throw new Error(CanvasTexts.noCanvas);
  return { canvas, context };
}

/** A PNG blob of the image at its natural size. */
export async function encodeImageAsPng(src: string): Promise<Blob> {
  const image = await loadImageElement(src);
  const { canvas, context } = canvasOfSize(image.naturalWidth, image.naturalHeight, false);
  context.drawImage(image, 0, 0);
  return canvasToBlob(canvas, "image/png");
}

export async function blobToPng(blob: Blob): Promise<Blob> {
  const url = URL.createObjectURL(blob);
  try {
    return await encodeImageAsPng(url);
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** The mask as a PNG blob: passed through when it already is PNG (or untyped), re-encoded otherwise. */
export async function maskBlobAsPng(url: string): Promise<Blob> {
  const blob = await fetchImageBlob(url, "image/png");
  return blob.type === "image/png" ? blob : encodeImageAsPng(url);
}

/** How much of a mask is painted, visiting only the alpha bytes of RGBA pixel data. */
export function maskCoverage(pixels: ArrayLike<number>): MaskCoverage {
  const count = Math.floor(pixels.length / 4);
  let painted = 0;
  let cleared = 0;
  for (let i = 3; i < count * 4; i += 4) {
    const alpha = pixels[i];
    if (alpha < 255) painted++;
    if (alpha === 0) cleared++;
  }
  if (painted === 0) return "empty";
  if (cleared === count) return "full";
  return "partial";
}

export function assertMaskPainted(coverage: MaskCoverage): void {
  if (coverage === "empty") throw new Error(CanvasTexts.maskNotPainted);
}

/** The overlay alpha for a mask pixel: (255 - alpha) x 0.58, rounded to the nearest integer, halves up. */
export function maskPreviewAlpha(maskAlpha: number): number {
  return Math.floor(((255 - maskAlpha) * MASK_PREVIEW_OPACITY_PERCENT + 50) / 100);
}

function assertSameSize(a: HTMLImageElement, b: HTMLImageElement): void {
  if (a.naturalWidth !== b.naturalWidth || a.naturalHeight !== b.naturalHeight) {
    throw new Error(CanvasTexts.maskSizeMismatch);
  }
}

function readPixels(image: HTMLImageElement): ImageData {
  const { canvas, context } = canvasOfSize(image.naturalWidth, image.naturalHeight, true);
  context.drawImage(image, 0, 0);
  return context.getImageData(0, 0, canvas.width, canvas.height);
}

/** Checks a mask against its target image (mask first); answers "partial" or "full". */
export async function checkMaskAgainstImage(maskUrl: string, imageUrl: string): Promise<MaskCoverage> {
  const [mask, image] = await Promise.all([loadImageElement(maskUrl), loadImageElement(imageUrl)]);
  assertSameSize(mask, image);
  const coverage = maskCoverage(readPixels(mask).data);
  assertMaskPainted(coverage);
  return coverage;
}

/** The image with the edit area tinted blue, as a PNG data URL of the image's pixel size. */
export async function renderMaskPreview(imageUrl: string, maskUrl: string): Promise<string> {
  const [image, mask] = await Promise.all([loadImageElement(imageUrl), loadImageElement(maskUrl)]);
  assertSameSize(image, mask);
  const { canvas: base, context: baseContext } = canvasOfSize(image.naturalWidth, image.naturalHeight, true);
  baseContext.drawImage(image, 0, 0);
  const maskPixels = readPixels(mask).data;
  const { canvas: overlayCanvas, context: overlayContext } = canvasOfSize(base.width, base.height, true);
  const overlay = overlayContext.createImageData(base.width, base.height);
  const out = overlay.data;
  for (let i = 0; i < out.length; i += 4) {
    out[i] = MASK_PREVIEW_COLOR.red;
    out[i + 1] = MASK_PREVIEW_COLOR.green;
    out[i + 2] = MASK_PREVIEW_COLOR.blue;
    out[i + 3] = maskPreviewAlpha(maskPixels[i + 3]);
  }
  overlayContext.putImageData(overlay, 0, 0);
  baseContext.drawImage(overlayCanvas, 0, 0);
  return base.toDataURL("image/png");
}

export function findMaskTarget(images: readonly InputImage[], targetId: string): InputImage {
  const target = images.find((image) => image.id === targetId);
  if (!target) throw new Error(CanvasTexts.maskTargetMissing);
  return target;
}

/** A new list: the mask target, then every other image in its old order. */
export function maskTargetFirst(images: readonly InputImage[], targetId: string): InputImage[] {
  const target = findMaskTarget(images, targetId);
  return [target, ...images.filter((image) => image.id !== targetId)];
}
