import assert from "node:assert/strict";
import { test } from "node:test";
import { multipartBoundary, parseMultipart } from "../src/http/multipart.ts";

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

test("parts keep their order, names, file names, types and exact bytes", async () => {
  const binary = Buffer.from([0x0d, 0x0a, 0x2d, 0x2d, 0x00, 0xff, 0x0d, 0x0a]); // CR LF -- inside content
  const form = new FormData();
  form.append("prompt", "第一行\r\n第二行");
  form.append("images", new Blob([binary], { type: "image/png" }), "input-1.png");
  form.append("images", new Blob([Buffer.alloc(0)], { type: "image/jpeg" }), 'we"ird.jpeg');
  form.append("n", "2");
  const request = new Request("http://x/", { method: "POST", body: form });
  const body = Buffer.from(await request.arrayBuffer());
  const boundary = multipartBoundary(request.headers.get("content-type") ?? "")!;
  const parts = parseMultipart(body, boundary);
  assert.deepEqual(
    parts.map((part) => [part.name, part.filename, part.contentType]),
    [
      ["prompt", undefined, undefined],
      ["images", "input-1.png", "image/png"],
      ["images", "we%22ird.jpeg", "image/jpeg"],
      ["n", undefined, undefined],
    ],
  );
  assert.equal(parts[0]!.data.toString("utf8"), "第一行\r\n第二行");
  assert.deepEqual(parts[1]!.data, binary);
  assert.equal(parts[2]!.data.length, 0);
});

test("a preamble is skipped; malformed bodies are refused", () => {
  const ok = Buffer.from('preamble\r\n--b\r\nContent-Disposition: form-data; name="a"\r\n\r\n1\r\n--b--\r\n');
  assert.deepEqual(parseMultipart(ok, "b").map((part) => [part.name, part.data.toString()]), [["a", "1"]]);
  const malformed = [
    "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end",
    "--b\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\n1\r\n--b--",
    "--b\r\nContent-Type: text/plain\r\n\r\n1\r\n--b--",
    "nothing here",
  ];
  for (const text of malformed) assert.throws(() => parseMultipart(Buffer.from(text), "b"), /multipart/, text);
});
