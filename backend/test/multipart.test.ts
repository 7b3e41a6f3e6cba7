import assert from "node:assert/strict";
import { Readable } from "node:stream";
import { test } from "node:test";
import { multipartBoundary, partText, readMultipart, type FormPart } from "../src/http/multipart.ts";

function split(body: Buffer, size: number): Buffer[] {
  const chunks: Buffer[] = [];
  for (let offset = 0; offset < body.length; offset += size)
    chunks.push(body.subarray(offset, offset + size));
  return chunks;
}

/** The form of `chunks`, streamed one chunk after the other. */
const parseMultipart = (chunks: Buffer[], boundary: string) =>
  readMultipart(Readable.from(chunks), boundary, { bytes: Infinity, tooLargeMessage: "" });

const bytesOf = (part: FormPart) => Buffer.concat(part.chunks);

test("the boundary is read from the content type, quoted or not", () => {
  const cases: Array<[string | undefined, string | undefined]> = [
    ["multipart/form-data; boundary=----WebKitFormBoundaryAbC123", "----WebKitFormBoundaryAbC123"],
    ['multipart/form-data; charset=utf-8; boundary="a b;c"', "a b;c"],
    ["Multipart/Form-Data;boundary=x", "x"],
    ["application/json", undefined],
    ["multipart/form-data", undefined],
    [undefined, undefined],
  ];
  for (const [header, boundary] of cases) assert.equal(multipartBoundary(header), boundary, String(header));
});

test("parts keep their order, names, file names, types and exact bytes, however the body was split", async () => {
  const binary = Buffer.concat([
    Buffer.from([0x0d, 0x0a, 0x2d, 0x2d, 0x00, 0xff, 0x0d, 0x0a]),
    Buffer.alloc(70000, 0x2d),
  ]); // CR LF and dashes inside content
  const form = new FormData();
  form.append("prompt", "第一行\r\n第二行");
  form.append("images", new Blob([binary], { type: "image/png" }), "input-1.png");
  form.append("images", new Blob([Buffer.alloc(0)], { type: "image/jpeg" }), 'we"ird.jpeg');
  form.append("n", "2");
  const request = new Request("http://x/", { method: "POST", body: form });
  const body = Buffer.from(await request.arrayBuffer());
  const boundary = multipartBoundary(request.headers.get("content-type") ?? "")!;
  for (const size of [1, 3, 7, 41, 4096, 65536, body.length]) {
    const parts = await parseMultipart(split(body, size), boundary);
    assert.deepEqual(
      parts.map((part) => [part.name, part.filename, part.contentType, part.size]),
      [
        ["prompt", undefined, undefined, Buffer.byteLength("第一行\r\n第二行")],
        ["images", "input-1.png", "image/png", binary.length],
        ["images", "we%22ird.jpeg", "image/jpeg", 0],
        ["n", undefined, undefined, 1],
      ],
      `chunks of ${size}`,
    );
    assert.equal(partText(parts[0]!), "第一行\r\n第二行");
    assert.deepEqual(bytesOf(parts[1]!), binary, `chunks of ${size}`);
    assert.equal(partText(parts[3]!), "2");
  }
});

test("a preamble is skipped; malformed bodies are refused", async () => {
  const ok = Buffer.from('preamble\r\n--b\r\nContent-Disposition: form-data; name="a"\r\n\r\n1\r\n--b--\r\n');
  for (const size of [1, 5, ok.length]) {
    assert.deepEqual(
      (await parseMultipart(split(ok, size), "b")).map((part) => [part.name, partText(part)]),
      [["a", "1"]],
    );
  }
  const malformed = [
    '--b\r\nContent-Disposition: form-data; name="a"\r\n\r\nno end',
    '--b\r\nContent-Disposition: attachment; name="a"\r\n\r\n1\r\n--b--',
    "--b\r\nContent-Type: text/plain\r\n\r\n1\r\n--b--",
    '--b\r\nContent-Disposition: form-data; name="a"',
    "nothing here",
    "",
  ];
  for (const text of malformed)
    await assert.rejects(parseMultipart([Buffer.from(text)], "b"), /multipart/, text);
});

test("a form is bounded as it streams: past the limit it is refused and read no further", async () => {
  const head = Buffer.from('--b\r\nContent-Disposition: form-data; name="images"; filename="a.png"\r\n\r\n');
  let pulled = 0;
  // A body that never ends, 64 KiB at a time, and declares no length.
  const endless = new Readable({
    read() {
      pulled++;
      this.push(pulled === 1 ? head : Buffer.alloc(64 * 1024, 0x61));
    },
  });
  const limit = { bytes: 1024 * 1024, tooLargeMessage: "too large" };
  await assert.rejects(readMultipart(endless, "b", limit), (error: Error & { status?: number }) => {
    assert.equal(error.message, "too large");
    assert.equal(error.status, 413);
    return true;
  });
  const pulledAtRefusal = pulled;
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.ok(pulled <= pulledAtRefusal + 2, `read on after the refusal: ${pulled} > ${pulledAtRefusal}`);
  assert.ok(pulled * 64 * 1024 < 2 * limit.bytes, `read ${pulled} chunks for a limit of 16`);
});

test("a file part's content is views into the received chunks, not copies", async () => {
  const content = Buffer.alloc(256 * 1024, 0x62);
  const chunks = [
    Buffer.from('--b\r\nContent-Disposition: form-data; name="images"; filename="a.png"\r\n\r\n'),
    content,
    Buffer.from("\r\n--b--\r\n"),
  ];
  const [part] = await parseMultipart(chunks, "b");
  assert.deepEqual(bytesOf(part!), content);
  assert.ok(
    part!.chunks.some((chunk) => chunk.buffer === content.buffer),
    "the content was copied",
  );
});
