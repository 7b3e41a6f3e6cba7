import { describe, expect, it } from "vitest";
import { htmlToPlainText, plainLineBreaks } from "./pastedText";

describe("htmlToPlainText", () => {
  it.each([
    ["inline formatting gives its text", "<b>粗体</b> <i>text</i>", "粗体 text"],
    [
      "a table gives a line per row and a tab between cells",
      "<table><tr><td>A1</td><td>B1</td></tr><tr><td>A2</td><td>B2</td></tr></table>",
      "A1\tB1\nA2\tB2",
    ],
    [
      "blocks each start a line, nested ones once",
      "<div><p>one</p><p>two</p></div><div>three</div>",
      "one\ntwo\nthree",
    ],
    ["a line break element breaks the line", "first<br>second", "first\nsecond"],
    ["two line break elements leave an empty line", "first<br><br>second", "first\n\nsecond"],
    ["white space in the source collapses", "  a \n\n  b\t c  ", "a b c"],
    ["preformatted text keeps its spaces and breaks", "<pre>a  b\r\nc</pre>", "a  b\nc"],
    [
      "a space the web view wrote as a marked no-break space is a space; other no-break spaces stay",
      '<b>a</b><span><span class="x-converted-space">\u00a0</span></span><i>b</i>\u00a0c',
      "a b\u00a0c",
    ],
    ["list items are lines", "<ul><li>x</li><li>y</li></ul>", "x\ny"],
    ["character references are decoded, and markup-like text stays text", "&lt;b&gt; &amp; 5", "<b> & 5"],
    [
      "pictures, styles and scripts give nothing",
      '<img src="http://127.0.0.1:9/x.png" alt="pic"><style>p{color:red}</style><script>1</script>',
      "",
    ],
    [
      "a clipboard's whole document, with its head",
      '<html><head><meta charset="utf-8"><title>t</title></head><body><span style="font-size:40px;color:red">big red</span></body></html>',
      "big red",
    ],
  ])("%s", (_name, html, text) => {
    expect(htmlToPlainText(html)).toBe(text);
  });
});

describe("plainLineBreaks", () => {
  it("turns CR LF and lone CR into LF", () => {
    expect(plainLineBreaks("a\r\nb\rc\nd")).toBe("a\nb\nc\nd");
  });
});
