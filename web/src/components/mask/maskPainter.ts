// The mask editor's canvas and its undo: brush strokes (which clear the mask, so the picture is edited
// there), eraser strokes (which paint it back), clearing, and undo and redo over the pixel history. The
// mask canvas is white where the picture is kept; the tint canvas shows blue exactly where it is cleared.
// Points are in working-image pixels. No React: the view reads `snapshot` and listens with `subscribe`.
import { CanvasTexts } from "../../lib/canvasImage";
import { BRUSH_DEFAULT, MASK_TINT, UNDO_DEPTH } from "../../lib/maskEditorModel";
import { MaskUndoHistory, type PixelPatch, type PixelRect } from "../../lib/maskUndoHistory";

export type MaskTool = "brush" | "eraser";

export interface MaskPoint {
  x: number;
  y: number;
}

export interface MaskCanvases {
  mask(): HTMLCanvasElement | null;
  tint(): HTMLCanvasElement | null;
}

export interface FrameScheduler {
  request(run: () => void): number;
  cancel(frame: number): void;
}

export interface MaskPainterSnapshot {
  tool: MaskTool;
  brushSize: number;
  undoCount: number;
  redoCount: number;
}

const NO_AREA: PixelRect = { x: 0, y: 0, width: 0, height: 0 };

export function context2d(canvas: HTMLCanvasElement | null, readOften = false): CanvasRenderingContext2D {
  const context = canvas?.getContext("2d", readOften ? { willReadFrequently: true } : undefined);
  if (!context) throw new Error(CanvasTexts.noCanvas);
  return context;
}

export function fillWhite(context: CanvasRenderingContext2D): void {
  const { width, height } = context.canvas;
  context.save();
  context.globalCompositeOperation = "source-over";
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, width, height);
  context.restore();
}

export class MaskPainter {
  private readonly history = new MaskUndoHistory(UNDO_DEPTH);
  private state: MaskPainterSnapshot = {
    tool: "brush",
    brushSize: BRUSH_DEFAULT,
    undoCount: 0,
    redoCount: 0,
  };
  private readonly listeners = new Set<() => void>();
  private tintFrame: number | null = null;
  // The area the stroke in progress has painted, in working-image pixels, antialiased edges included.
  private strokeArea: PixelRect | null = null;
  private last: MaskPoint | null = null;

  constructor(
    private readonly canvases: MaskCanvases,
    private readonly frames: FrameScheduler,
  ) {}

  get snapshot(): MaskPainterSnapshot {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private update(change: Partial<MaskPainterSnapshot> = {}): void {
    this.state = {
      ...this.state,
      ...change,
      undoCount: this.history.undoCount,
      redoCount: this.history.redoCount,
    };
    for (const listener of [...this.listeners]) listener();
  }

  /** The tool and the brush size outlive the editor's closing. */
  setTool(tool: MaskTool): void {
    this.update({ tool });
  }

  setBrushSize(brushSize: number): void {
    this.update({ brushSize });
  }

  get stroking(): boolean {
    return this.last !== null;
  }

  /** Starts the history again from the mask canvas as it is now. */
  resetHistory(): void {
    const canvas = this.canvases.mask();
    const context = context2d(canvas, true);
    const { width, height } = context.canvas;
    this.history.reset(context.getImageData(0, 0, width, height).data, width, height);
    this.update();
    this.scheduleTint();
  }

  /** Forgets everything of one opening: the stroke in progress, the pending tint, the history. */
  forget(): void {
    if (this.tintFrame !== null) this.frames.cancel(this.tintFrame);
    this.tintFrame = null;
    this.last = null;
    this.strokeArea = null;
    this.history.clear();
    this.update();
  }

  // The tint: on the next animation frame (requests merged), blue exactly where the mask is transparent.
  scheduleTint(): void {
    if (this.tintFrame !== null) return;
    this.tintFrame = this.frames.request(() => {
      this.tintFrame = null;
      const tint = this.canvases.tint();
      const mask = this.canvases.mask();
      const context = tint?.getContext("2d");
      if (!tint || !mask || !context) return;
      context.save();
      context.clearRect(0, 0, tint.width, tint.height);
      context.globalCompositeOperation = "source-over";
      context.fillStyle = MASK_TINT;
      context.fillRect(0, 0, tint.width, tint.height);
      context.globalCompositeOperation = "destination-out";
      context.drawImage(mask, 0, 0);
      context.restore();
    });
  }

  private maskContext(): CanvasRenderingContext2D | null {
    return this.canvases.mask()?.getContext("2d", { willReadFrequently: true }) ?? null;
  }

  private paintContext(): CanvasRenderingContext2D | null {
    const context = this.maskContext();
    if (!context) return null;
    context.globalCompositeOperation = this.state.tool === "brush" ? "destination-out" : "source-over";
    context.fillStyle = "#ffffff";
    context.strokeStyle = "#ffffff";
    return context;
  }

  private touchArea(point: MaskPoint): void {
    const canvas = this.canvases.mask();
    if (!canvas) return;
    const reach = this.state.brushSize / 2 + 2;
    const left = Math.max(0, Math.floor(point.x - reach));
    const top = Math.max(0, Math.floor(point.y - reach));
    const right = Math.min(canvas.width, Math.ceil(point.x + reach));
    const bottom = Math.min(canvas.height, Math.ceil(point.y + reach));
    const area = this.strokeArea;
    const x = area ? Math.min(area.x, left) : left;
    const y = area ? Math.min(area.y, top) : top;
    const endX = area ? Math.max(area.x + area.width, right) : right;
    const endY = area ? Math.max(area.y + area.height, bottom) : bottom;
    this.strokeArea = { x, y, width: Math.max(0, endX - x), height: Math.max(0, endY - y) };
  }

  private paintDab(point: MaskPoint): void {
    const context = this.paintContext();
    if (!context) return;
    this.touchArea(point);
    context.beginPath();
    context.arc(point.x, point.y, this.state.brushSize / 2, 0, Math.PI * 2);
    context.fill();
    context.globalCompositeOperation = "source-over";
    this.scheduleTint();
  }

  private paintSegment(from: MaskPoint, to: MaskPoint): void {
    const context = this.paintContext();
    if (!context) return;
    this.touchArea(from);
    this.touchArea(to);
    context.lineWidth = this.state.brushSize;
    context.lineCap = "round";
    context.lineJoin = "round";
    context.beginPath();
    context.moveTo(from.x, from.y);
    context.lineTo(to.x, to.y);
    context.stroke();
    context.globalCompositeOperation = "source-over";
    this.scheduleTint();
  }

  private putPixels(patch: PixelPatch): void {
    const context = this.maskContext();
    if (!context) return;
    const { rect, pixels } = patch;
    if (rect.width > 0 && rect.height > 0) {
      const image = context.createImageData(rect.width, rect.height);
      image.data.set(pixels);
      context.putImageData(image, rect.x, rect.y);
    }
    this.scheduleTint();
  }

  private pushSnapshot(): void {
    this.strokeArea = null;
    this.history.push();
    this.update();
  }

  // The change begun by the last snapshot is done: its undo step keeps only what the change touched.
  private settleSnapshot(whole = false): void {
    const canvas = this.canvases.mask();
    const context = this.maskContext();
    if (!canvas || !context) return;
    const area = whole
      ? { x: 0, y: 0, width: canvas.width, height: canvas.height }
      : (this.strokeArea ?? NO_AREA);
    this.strokeArea = null;
    const pixels =
      area.width > 0 && area.height > 0
        ? context.getImageData(area.x, area.y, area.width, area.height).data
        : new Uint8ClampedArray(0);
    this.history.settle(area, pixels);
  }

  /** A stroke begins with a dab at the point; it is one undo step. */
  beginStroke(point: MaskPoint): void {
    this.pushSnapshot();
    this.last = point;
    this.paintDab(point);
  }

  /** The stroke in progress goes on to the point. */
  extendStroke(point: MaskPoint): void {
    if (!this.last) return;
    this.paintSegment(this.last, point);
    this.last = point;
  }

  endStroke(): void {
    if (!this.last) return;
    this.last = null;
    this.settleSnapshot();
  }

  /** Takes the stroke in progress back as though it had never been. */
  cancelStroke(): void {
    if (!this.last) return;
    this.last = null;
    const patch = this.history.dropLast(this.strokeArea ?? NO_AREA);
    this.strokeArea = null;
    if (patch) this.putPixels(patch);
    this.update();
  }

  undo(): void {
    if (this.last) return;
    const patch = this.history.stepBack();
    if (patch) this.putPixels(patch);
    this.update();
  }

  redo(): void {
    if (this.last) return;
    const patch = this.history.stepForward();
    if (patch) this.putPixels(patch);
    this.update();
  }

  /** Keeps the whole picture again, as one undo step. */
  clear(): void {
    const context = this.maskContext();
    if (!context) return;
    this.pushSnapshot();
    fillWhite(context);
    this.settleSnapshot(true);
    this.scheduleTint();
  }
}
