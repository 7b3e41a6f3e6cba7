// @vitest-environment node
// What the bytes of a picture say, read from the committed photo fixtures and from hand-made segments.
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { pictureTypeOf } from "../../../shared/pictureType";
import { exifOrientation, imageFacts, jpegOrientation, typedByItsBytes } from "./imageMime";

const PHOTOS = path.resolve(__dirname, "../../../e2e/fixtures/photos");
const photo = (name: string) => new Blob([readFileSync(path.join(PHOTOS, name))], { type: "image/jpeg" });
const bytes = (...parts: (number[] | string)[]) =>
  Uint8Array.from(
    parts.flatMap((part) => (typeof part === "string" ? Array.from(Buffer.from(part, "latin1")) : part)),
  );

describe("pictureTypeOf", () => {
  it.each([
    ["a PNG", bytes([0x89], "PNG\r\n\x1a\n", [0, 0, 0, 13]), "image/png"],
    ["a JPEG", bytes([0xff, 0xd8, 0xff, 0xe0]), "image/jpeg"],
    ["a GIF87a", bytes("GIF87a", [1, 0]), "image/gif"],
    ["a GIF89a", bytes("GIF89a", [1, 0]), "image/gif"],
    ["a WebP", bytes("RIFF", [36, 0, 0, 0], "WEBPVP8 "), "image/webp"],
    ["a RIFF that is not WebP", bytes("RIFF", [36, 0, 0, 0], "WAVEfmt "), null],
    ["a BMP", bytes("BM", [70, 0, 0, 0, 0, 0, 0, 0]), null],
    ["text", bytes("just some text"), null],
    ["a PNG signature cut short", bytes([0x89], "PNG\r\n\x1a"), null],
    ["a JPEG start cut short", bytes([0xff, 0xd8]), null],
    ["no bytes", bytes(), null],
  ])("%s", (_name, head, type) => {
    expect(pictureTypeOf(head)).toBe(type);
  });
});

// A JPEG made of the given segments, then the image data (which no reader should look into).
const jpeg = (...segments: Uint8Array<ArrayBuffer>[]) =>
  new Blob([bytes([0xff, 0xd8]), ...segments, bytes([0xff, 0xda, 0, 4, 0, 0, 0xff, 0xd9])]);
const segment = (marker: number, body: Uint8Array<ArrayBuffer>) =>
  Uint8Array.from([0xff, marker, (body.length + 2) >> 8, (body.length + 2) & 0xff, ...body]);

// An EXIF body whose IFD0 holds the given entries [tag, type, value], in the byte order "II" or "MM".
function exif(order: "II" | "MM", entries: [number, number, number][]): Uint8Array<ArrayBuffer> {
  const tiff = Buffer.alloc(8 + 2 + entries.length * 12 + 4);
  const little = order === "II";
  const u16 = (v: number, at: number) => (little ? tiff.writeUInt16LE(v, at) : tiff.writeUInt16BE(v, at));
  const u32 = (v: number, at: number) => (little ? tiff.writeUInt32LE(v, at) : tiff.writeUInt32BE(v, at));
  tiff.write(order, 0, "latin1");
  u16(42, 2);
  u32(8, 4);
  u16(entries.length, 8);
  entries.forEach(([tag, type, value], i) => {
    u16(tag, 10 + i * 12);
    u16(type, 12 + i * 12);
    u32(1, 14 + i * 12);
    if (type === 3) u16(value, 18 + i * 12);
    else u32(value, 18 + i * 12);
  });
  return bytes("Exif\0\0", Array.from(tiff));
}
const orientationEntry = (value: number): [number, number, number] => [0x0112, 3, value];

describe("jpegOrientation", () => {
  it.each([
    ["orientation-1.jpg", 1],
    ["orientation-3.jpg", 3],
    ["orientation-6.jpg", 6],
    ["orientation-8.jpg", 8],
    ["untagged.jpg", 1],
  ])("the photo %s has orientation %i", async (name, orientation) => {
    expect(await jpegOrientation(photo(name))).toBe(orientation);
  });

  const JFIF = segment(0xe0, bytes("JFIF\0", [1, 1, 0, 0, 1, 0, 1, 0, 0]));
  const XMP = segment(0xe1, bytes("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"));
  it.each([
    [
      "big-endian, after other entries",
      jpeg(segment(0xe1, exif("MM", [[0x0100, 4, 48], orientationEntry(6)]))),
      6,
    ],
    [
      "after a JFIF segment and an XMP segment",
      jpeg(JFIF, XMP, segment(0xe1, exif("II", [orientationEntry(8)]))),
      8,
    ],
    ["behind fill bytes", jpeg(bytes([0xff, 0xff]), segment(0xe1, exif("II", [orientationEntry(3)]))), 3],
    [
      "the first EXIF segment decides",
      jpeg(
        segment(0xe1, exif("II", [orientationEntry(1)])),
        segment(0xe1, exif("II", [orientationEntry(6)])),
      ),
      1,
    ],
    ["EXIF without the tag", jpeg(segment(0xe1, exif("II", [[0x0100, 4, 48]]))), 1],
    ["a value outside 1..8", jpeg(segment(0xe1, exif("II", [orientationEntry(9)]))), 1],
    ["only XMP", jpeg(JFIF, XMP), 1],
    [
      "EXIF after the image data starts",
      new Blob([bytes([0xff, 0xd8, 0xff, 0xda, 0, 2]), segment(0xe1, exif("II", [orientationEntry(6)]))]),
      1,
    ],
    [
      "a segment cut short",
      new Blob([bytes([0xff, 0xd8]), segment(0xe1, exif("II", [orientationEntry(6)])).slice(0, 12)]),
      1,
    ],
  ])("%s", async (_name, blob, orientation) => {
    expect(await jpegOrientation(blob)).toBe(orientation);
  });

  it("reads nothing but EXIF from an APP1 body", () => {
    expect(exifOrientation(bytes("http://ns.adobe.com/xap/1.0/\0"))).toBeNull();
    expect(exifOrientation(exif("MM", [orientationEntry(5)]))).toBe(5);
  });
});

describe("imageFacts and typedByItsBytes", () => {
  it("gives the orientation of JPEG bytes only, whatever the label", async () => {
    const turned = readFileSync(path.join(PHOTOS, "orientation-6.jpg"));
    expect(await imageFacts(new Blob([turned], { type: "image/png" }))).toEqual({
      type: "image/jpeg",
      orientation: 6,
    });
    expect(await imageFacts(new Blob([bytes("GIF89a"), turned]))).toEqual({
      type: "image/gif",
      orientation: 1,
    });
  });

  it("labels the same bytes with their kind, keeps a right label and refuses other bytes", async () => {
    const png = bytes([0x89], "PNG\r\n\x1a\n", "rest of the file");
    const relabelled = await typedByItsBytes(new Blob([png], { type: "image/jpeg" }));
    expect(relabelled?.type).toBe("image/png");
    expect(new Uint8Array(await relabelled!.arrayBuffer())).toEqual(png);
    const right = new Blob([png], { type: "image/png" });
    expect(await typedByItsBytes(right)).toBe(right);
    expect(await typedByItsBytes(new Blob(["just some text"], { type: "image/png" }))).toBeNull();
  });
});
