// The desktop shell's image-resource bindings, loaded on first use. A resource holds RGBA pixels on the
// native side until it is closed; the clipboard binding takes its id.
import { invokeNative } from "./bridge";

/** Where the pixels start in the body of a new image resource: after its width and height. */
export const PIXELS_OFFSET = 8;

/** An image resource held by the shell. */
export class Image {
  private constructor(readonly rid: number) {}

  /**
   * Hands the pixels (4 bytes per pixel, red, green, blue, alpha, rows top to bottom) to the shell. They
   * travel as one binary body, the width and height as little-endian u32 in front, not as a JSON array
   * of numbers, which would be many times larger for a real picture.
   */
  static async new(rgba: Uint8Array | Uint8ClampedArray, width: number, height: number): Promise<Image> {
    const body = new Uint8Array(PIXELS_OFFSET + rgba.length);
    body.set(rgba, PIXELS_OFFSET);
    return Image.fromBody(body, width, height);
  }

  /**
   * The same from a body that already holds the pixels from byte `PIXELS_OFFSET` on, so that pixels read
   * elsewhere need not be copied once more; the bytes in front are overwritten with the size. The body's
   * buffer is handed over to the bridge: it is detached once this is called.
   */
  static async fromBody(body: Uint8Array, width: number, height: number): Promise<Image> {
    const view = new DataView(body.buffer, body.byteOffset, PIXELS_OFFSET);
    view.setUint32(0, width, true);
    view.setUint32(4, height, true);
    // The bridge sends typed arrays as raw bytes; its argument type only names the JSON-object form.
    const rid = await invokeNative<number>("plugin:image|new", body as unknown as Record<string, unknown>, [
      body.buffer as ArrayBuffer,
    ]);
    return new Image(rid);
  }

  /** Releases the resource in the shell. */
  async close(): Promise<void> {
    await invokeNative("plugin:resources|close", { rid: this.rid });
  }
}
