// A stand-in 2D canvas for jsdom, which has none. Each canvas keeps a readable list of what was painted on
// it since it was last cleared or filled whole, so tests can tell strokes, fills, undo and redo apart.
// Pixel snapshots carry that list; exported blobs and data URLs carry it as JSON text.

export interface FakeImageData {
  width: number;
  height: number;
  data: Uint8ClampedArray;
  content: string[];
}

function round(value: number): number {
  return Math.round(value * 100) / 100;
}

// The contents read so far, by number (0 stands for none).
const readContents: string[][] = [[]];

function contentNumber(content: string[]): number {
  readContents.push([...content]);
  return readContents.length - 1;
}

export class FakeContext2D {
  content: string[] = [];
  globalCompositeOperation = "source-over";
  fillStyle = "#000000";
  strokeStyle = "#000000";
  lineWidth = 1;
  lineCap = "butt";
  lineJoin = "miter";
  imageSmoothingEnabled = true;
  imageSmoothingQuality = "low";
  private path: string[] = [];
  private saved: string[] = [];

  constructor(readonly canvas: HTMLCanvasElement) {}

  private covers(x: number, y: number, w: number, h: number): boolean {
    return x <= 0 && y <= 0 && x + w >= this.canvas.width && y + h >= this.canvas.height;
  }

  save(): void {
    this.saved.push(this.globalCompositeOperation);
  }
  restore(): void {
    this.globalCompositeOperation = this.saved.pop() ?? "source-over";
  }
  setTransform(): void {}
  clearRect(x: number, y: number, w: number, h: number): void {
    if (this.covers(x, y, w, h)) this.content = [];
    else this.content.push(`clear ${x},${y},${w},${h}`);
  }
  fillRect(x: number, y: number, w: number, h: number): void {
    if (this.covers(x, y, w, h) && this.globalCompositeOperation === "source-over")
      this.content = [`fill ${this.fillStyle}`];
    else this.content.push(`fillRect[${this.globalCompositeOperation}] ${this.fillStyle}`);
  }
  beginPath(): void {
    this.path = [];
  }
  arc(x: number, y: number, radius: number): void {
    this.path.push(`arc ${round(x)},${round(y)} r${round(radius)}`);
  }
  moveTo(x: number, y: number): void {
    this.path.push(`M${round(x)},${round(y)}`);
  }
  lineTo(x: number, y: number): void {
    this.path.push(`L${round(x)},${round(y)}`);
  }
  fill(): void {
    this.content.push(`fill[${this.globalCompositeOperation}] ${this.path.join(" ")}`);
  }
  stroke(): void {
    this.content.push(`stroke[${this.globalCompositeOperation}] w${this.lineWidth} ${this.path.join(" ")}`);
  }
  drawImage(image: { src?: string } | HTMLCanvasElement, ...args: number[]): void {
    const name = image instanceof HTMLCanvasElement ? "canvas" : String(image.src ?? "image").slice(0, 60);
    this.content.push(`draw[${this.globalCompositeOperation}] ${name} ${args.map(round).join(",")}`);
  }
  // Every pixel of a read carries the number of the content painted so far, so pixel data that is copied,
  // cut to a rectangle or encoded still tells which content it held when it is put back.
  getImageData(_x: number, _y: number, width: number, height: number): FakeImageData {
    const data = new Uint8ClampedArray(width * height * 4);
    new Uint32Array(data.buffer).fill(contentNumber(this.content));
    return { width, height, data, content: [...this.content] };
  }
  createImageData(width: number, height: number): FakeImageData {
    return { width, height, data: new Uint8ClampedArray(width * height * 4), content: [] };
  }
  putImageData(image: FakeImageData): void {
    const number =
      image.data.length >= 4 ? new Uint32Array(image.data.buffer, image.data.byteOffset, 1)[0] : 0;
    this.content = [...(image.content.length > 0 ? image.content : (readContents[number] ?? []))];
  }
}

const contexts = new WeakMap<HTMLCanvasElement, FakeContext2D>();

/** The fake context of a canvas (made on first use). */
export function contextOf(canvas: HTMLCanvasElement): FakeContext2D {
  let context = contexts.get(canvas);
  if (!context) {
    context = new FakeContext2D(canvas);
    contexts.set(canvas, context);
  }
  return context;
}

/** Gives every canvas the fake 2D context, blob and data URL export; answers the function that undoes it. */
export function installFakeCanvas(): () => void {
  const prototype = HTMLCanvasElement.prototype;
  const original = {
    getContext: prototype.getContext,
    toBlob: prototype.toBlob,
    toDataURL: prototype.toDataURL,
  };
  prototype.getContext = function (this: HTMLCanvasElement, kind: string) {
    return kind === "2d" ? (contextOf(this) as unknown as CanvasRenderingContext2D) : null;
  } as typeof prototype.getContext;
  prototype.toBlob = function (this: HTMLCanvasElement, callback: BlobCallback, type = "image/png") {
    const text = JSON.stringify({ size: `${this.width}x${this.height}`, content: contextOf(this).content });
    setTimeout(() => callback(new Blob([text], { type })), 0);
  };
  prototype.toDataURL = function (this: HTMLCanvasElement, type = "image/png") {
    const text = JSON.stringify({ size: `${this.width}x${this.height}`, content: contextOf(this).content });
    return `data:${type};base64,${btoa(text)}`;
  };
  return () => {
    prototype.getContext = original.getContext;
    prototype.toBlob = original.toBlob;
    prototype.toDataURL = original.toDataURL;
  };
}

/** The painting recorded in an exported data URL. */
export function exportedContent(dataUrl: string): { size: string; content: string[] } {
  return JSON.parse(atob(dataUrl.slice(dataUrl.indexOf(",") + 1)));
}

/**
 * A stand-in for the web view's picture loading (canvasImage's loadImageElement): a picture decodes to the
 * size the test gave it in `sizes`, or, for a PNG data URL a fake canvas exported, to the canvas's size;
 * anything else fails to load.
 */
export async function loadSizedImage(
  sizes: Map<string, [number, number]>,
  src: string,
): Promise<HTMLImageElement> {
  let size = sizes.get(src);
  if (!size && src.startsWith("data:image/png;base64,")) {
    try {
      const exported = JSON.parse(atob(src.slice(22))) as { size?: string };
      if (exported.size) size = exported.size.split("x").map(Number) as [number, number];
    } catch {
      // not one of the fake canvas's exports
    }
  }
  if (!size) throw new Error("图片加载失败");
  return { src, naturalWidth: size[0], naturalHeight: size[1] } as HTMLImageElement;
}
