// Reference images as the providers take them. Both image APIs accept PNG,
// JPEG and WebP only; a GIF is sent as a PNG of its first frame, and every
// image goes with the media type its bytes show, whatever the page called it.
import zlib from "node:zlib";
import { GifReader } from "omggif";
import { PNG_SIGNATURE, pictureTypeOf } from "../../../shared/pictureType.ts";
import { ProviderError } from "./types.ts";

const ACCEPTED_TYPES = new Set(["image/png", "image/jpeg", "image/webp"]);

function chunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
  return Buffer.concat([head, data, crc]);
}

/** An 8-bit RGBA PNG of the pixels (width x height x 4 bytes, rows top down). */
export function encodeRgbaPng(width: number, height: number, rgba: Uint8Array): Buffer {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const stride = width * 4;
  const rows = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y++)
    rows.set(rgba.subarray(y * stride, (y + 1) * stride), y * (stride + 1) + 1);
  return Buffer.concat([
    Buffer.from(PNG_SIGNATURE),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** The first frame of a GIF as a PNG, on the GIF's whole canvas (transparent where the frame is not). */
export function gifFirstFrameAsPng(gif: Uint8Array): Buffer {
  const reader = new GifReader(gif);
  const pixels = new Uint8Array(reader.width * reader.height * 4);
  reader.decodeAndBlitFrameRGBA(0, pixels);
  return encodeRgbaPng(reader.width, reader.height, pixels);
}

function pngName(name: string): string {
  return `${name.replace(/\.[^./]*$/, "")}.png`;
}

/**
 * The image as the provider takes it. `label` names it in a failure
 * ("第 2 张参考图"); a kind that cannot be converted fails before any call.
 */
export async function providerReadyImage(file: File, label: string): Promise<File> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const type = pictureTypeOf(bytes);
  if (type !== null && ACCEPTED_TYPES.has(type)) {
    return type === file.type ? file : new File([bytes], file.name, { type });
  }
  if (type === "image/gif") {
    let png: Buffer;
    try {
      png = gifFirstFrameAsPng(bytes);
    } catch (error) {
      throw new ProviderError(
        `${label}是 GIF，但无法读取它的第一帧（${(error as Error).message}），没有发送请求。`,
      );
    }
    return new File([png], pngName(file.name), { type: "image/png" });
  }
  throw new ProviderError(
    `${label}的格式（${file.type || "未知"}）服务商不接受，也无法转换：请改用 PNG、JPEG、WebP 或 GIF 图片。没有发送请求。`,
  );
}

/** Every image of a list as the provider takes it, labelled by its position. */
export function providerReadyImages(files: File[]): Promise<File[]> {
  return Promise.all(
    files.map((file, index) =>
      providerReadyImage(file, files.length > 1 ? `第 ${index + 1} 张参考图` : "参考图"),
    ),
  );
}
