// @vitest-environment node
// Which bytes go to the provider for a reference image, on the committed photo fixtures. The re-encoding
// itself is the web view's (shown upright in the real window by the end-to-end photo tests); here it is a
// marker, so the test sees which pictures take that road and which go out byte for byte.
import { readFileSync } from "node:fs";
import path from "node:path";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { encodeImageAsPng } from "./canvasImage";
import { referenceImageBlob } from "./providerImage";

vi.mock("./canvasImage", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./canvasImage")>()),
  encodeImageAsPng: vi.fn(
    async (src: string) => new Blob([`upright:${src.slice(0, 40)}`], { type: "image/png" }),
  ),
}));

const PHOTOS = path.resolve(__dirname, "../../../e2e/fixtures/photos");
const file = (name: string) => readFileSync(path.join(PHOTOS, name));
const dataUrl = (type: string, bytes: Buffer) => `data:${type};base64,${bytes.toString("base64")}`;
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=",
  "base64",
);

beforeEach(() => {
  vi.mocked(encodeImageAsPng).mockClear();
});

describe("referenceImageBlob", () => {
  it.each(["orientation-3.jpg", "orientation-6.jpg", "orientation-8.jpg"])(
    "sends %s as the web view's upright PNG, with a mask or without",
    async (name) => {
      const url = dataUrl("image/jpeg", file(name));
      for (const maskTarget of [false, true]) {
        const sent = await referenceImageBlob(url, maskTarget);
        expect(sent.type).toBe("image/png");
        expect(await sent.text()).toBe(`upright:${url.slice(0, 40)}`);
      }
      expect(encodeImageAsPng).toHaveBeenCalledTimes(2);
    },
  );

  it.each([
    ["an untagged JPEG", "image/jpeg", file("untagged.jpg"), "image/jpeg"],
    ["a JPEG tagged 1", "image/jpeg", file("orientation-1.jpg"), "image/jpeg"],
    ["a PNG", "image/png", PNG, "image/png"],
    ["a PNG labelled JPEG", "image/jpeg", PNG, "image/png"],
    [
      "a turned JPEG's bytes behind a GIF header",
      "image/gif",
      Buffer.concat([Buffer.from("GIF89a"), file("orientation-6.jpg")]),
      "image/gif",
    ],
  ])("sends %s as a plain reference byte for byte, typed by its bytes", async (_name, label, bytes, type) => {
    const sent = await referenceImageBlob(dataUrl(label, bytes), false);
    expect(Buffer.from(await sent.arrayBuffer()).equals(bytes)).toBe(true);
    expect(sent.type).toBe(type);
    expect(encodeImageAsPng).not.toHaveBeenCalled();
  });

  it("re-encodes every mask target, also an untagged one", async () => {
    const url = dataUrl("image/jpeg", file("untagged.jpg"));
    expect((await referenceImageBlob(url, true)).type).toBe("image/png");
    expect(encodeImageAsPng).toHaveBeenCalledWith(url);
  });
});
