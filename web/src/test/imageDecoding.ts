// A stand-in for the web view's image decoder, which jsdom lacks: a data URL decodes when its bytes are a
// PNG or carry the fake store's "png:" label (pngDataUrl); anything else fails with the given message, as
// an undecodable image does. Tests mock the canvas module's loadImageElement with it:
//
//   vi.mock("../lib/canvasImage", async (importOriginal) => {
//     const actual = await importOriginal<typeof import("../lib/canvasImage")>();
//     const { decodeLikeTheWebView } = await import("./imageDecoding");
//     return { ...actual, loadImageElement: (src: string) => decodeLikeTheWebView(src, actual.CanvasTexts.loadFailed) };
//   });

const PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

export async function decodeLikeTheWebView(src: string, failure: string): Promise<HTMLImageElement> {
  const comma = src.indexOf(",");
  const bytes = comma < 0 ? "" : atob(src.slice(comma + 1));
  if (!bytes.startsWith(PNG_SIGNATURE) && !bytes.startsWith("png:")) throw new Error(failure);
  return {} as HTMLImageElement;
}
