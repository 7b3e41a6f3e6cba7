// Copying text and pictures, in the desktop shell and in an ordinary browser, and the text a caller shows when
// a copy fails. The desktop shell's image-resource and clipboard bindings are loaded only on the first
// picture copy; the shell takes the picture as RGBA pixels, which the image worker decodes where it can (and,
// for a stored picture, reads from the host's file resource itself).
import { isDesktopShell } from "./bridge";
import { isInIframe } from "../lib/pageFrame";
import { blobToPng, CanvasTexts, loadImageElement } from "../lib/canvasImage";
import type { Image } from "./nativeImage";
import { imageFileUrl } from "./nativeStore";
import { decodePicturePixels } from "./offThreadImages";

export const ClipboardTexts = {
  noTextApi: "Clipboard API is not available",
  noImageApi: "Clipboard image API is not available",
  iframePermission: "复制失败：内嵌页面未授予剪贴板权限",
} as const;

/** Copies through a hidden read-only text area and the document's copy command. */
function copyWithTextArea(text: string): boolean {
  const area = document.createElement("textarea");
  area.value = text;
  area.readOnly = true;
  area.style.position = "fixed";
  area.style.left = "-9999px";
  area.style.top = "0";
  document.body.appendChild(area);
  try {
    area.select();
    area.setSelectionRange(0, text.length);
    return document.execCommand("copy");
  } catch {
    return false;
  } finally {
    area.remove();
  }
}

/** Puts the text on the clipboard; fails with the clipboard's error or "Clipboard API is not available". */
export async function copyText(text: string): Promise<void> {
  let remembered: unknown = undefined;
  const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
  if (clipboard && typeof clipboard.writeText === "function") {
    try {
      await clipboard.writeText(text);
      return;
    } catch (failure) {
      remembered = failure;
    }
  }
  if (copyWithTextArea(text)) return;
  throw remembered ?? new Error(ClipboardTexts.noTextApi);
}

async function blobPixels(blob: Blob): Promise<{ rgba: Uint8ClampedArray; width: number; height: number }> {
  const url = URL.createObjectURL(blob);
  try {
    const image = await loadImageElement(url);
    const width = image.naturalWidth;
    const height = image.naturalHeight;
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d", { willReadFrequently: true });
    if (!context) throw new Error(CanvasTexts.noCanvas);
    context.drawImage(image, 0, 0);
    return { rgba: context.getImageData(0, 0, width, height).data, width, height };
  } finally {
    URL.revokeObjectURL(url);
  }
}

function shellBindings() {
  return Promise.all([import("./nativeImage"), import("./nativeClipboard")]);
}

async function writeResource(
  [, { writeImage }]: Awaited<ReturnType<typeof shellBindings>>,
  image: Image,
): Promise<void> {
  try {
    await writeImage(image);
  } finally {
    // The clipboard has taken its own copy; the resource is only released, a failure to do so changes nothing.
    await image.close().catch(() => undefined);
  }
}

async function copyImageInShell(blob: Blob): Promise<void> {
  const bindings = await shellBindings();
  const [{ Image, PIXELS_OFFSET }] = bindings;
  // A large picture takes the page thread seconds to decode and read back, so the worker does it where it can.
  const decoded = await decodePicturePixels(blob, PIXELS_OFFSET);
  if (decoded) {
    await writeResource(bindings, await Image.fromBody(decoded.bytes, decoded.width, decoded.height));
    return;
  }
  const { rgba, width, height } = await blobPixels(blob);
  await writeResource(bindings, await Image.new(rgba, width, height));
}

/**
 * Puts a stored picture on the clipboard in the desktop shell, with the image worker reading its file from
 * the host and decoding it, so that the page thread never holds the file, a data URL of it or its pixels'
 * decoding. Answers false where that cannot be done (outside the shell, without the worker, or when the
 * worker cannot read or decode the file), and the caller copies the picture by its blob instead.
 */
export async function copyStoredImage(imageId: string): Promise<boolean> {
  if (!isDesktopShell()) return false;
  const bindings = await shellBindings();
  const [{ Image, PIXELS_OFFSET }] = bindings;
  const decoded = await decodePicturePixels(imageFileUrl(imageId), PIXELS_OFFSET);
  if (!decoded) return false;
  await writeResource(bindings, await Image.fromBody(decoded.bytes, decoded.width, decoded.height));
  return true;
}

/** Puts the picture on the clipboard (as PNG in a browser). */
export async function copyImage(blob: Blob): Promise<void> {
  if (isDesktopShell()) {
    await copyImageInShell(blob);
    return;
  }
  const png = blob.type === "image/png" ? blob : await blobToPng(blob);
  const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
  if (!clipboard || typeof clipboard.write !== "function" || typeof ClipboardItem === "undefined") {
    throw new Error(ClipboardTexts.noImageApi);
  }
  await clipboard.write([new ClipboardItem({ "image/png": png })]);
}

const PERMISSION_WORDS = ["permission", "permissions policy", "not allowed", "denied"];

function isPermissionError(error: unknown): boolean {
  if (error === null || typeof error !== "object") return false;
  const { name, message } = error as { name?: unknown; message?: unknown };
  if (name === "NotAllowedError") return true;
  if (typeof message !== "string") return false;
  const lower = message.toLowerCase();
  return PERMISSION_WORDS.some((word) => lower.includes(word));
}

/** The text to show for a failed copy: the frame's permission text for a refusal inside a frame, else the fallback. */
export function clipboardFailureText(fallback: string, error: unknown): string {
  return isInIframe() && isPermissionError(error) ? ClipboardTexts.iframePermission : fallback;
}
