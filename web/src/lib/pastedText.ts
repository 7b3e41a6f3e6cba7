// The plain text of pasted markup, for a clipboard that offers only HTML. The markup is parsed into a
// document of its own, which loads nothing (no pictures, styles or scripts) and is never shown; only its
// text is kept, with a line break for each block, row and <br>, and a tab between the cells of a row.

const BLOCKS = new Set([
  "ADDRESS",
  "ARTICLE",
  "ASIDE",
  "BLOCKQUOTE",
  "CAPTION",
  "DD",
  "DETAILS",
  "DIV",
  "DL",
  "DT",
  "FIELDSET",
  "FIGCAPTION",
  "FIGURE",
  "FOOTER",
  "FORM",
  "H1",
  "H2",
  "H3",
  "H4",
  "H5",
  "H6",
  "HEADER",
  "HR",
  "LI",
  "MAIN",
  "NAV",
  "OL",
  "P",
  "PRE",
  "SECTION",
  "SUMMARY",
  "TABLE",
  "TR",
  "UL",
]);
const CELLS = new Set(["TD", "TH"]);
const SKIPPED = new Set([
  "HEAD",
  "SCRIPT",
  "STYLE",
  "TEMPLATE",
  "NOSCRIPT",
  "TITLE",
  "IFRAME",
  "OBJECT",
  "SVG",
]);
// The web view's own serializer writes an ordinary space that HTML would collapse as a no-break space inside
// a span of such a class; it stands for an ordinary space.
const CONVERTED_SPACE = /(^|\s)[\w-]*converted-space(\s|$)/;
const KEEPS_WHITESPACE = new Set(["PRE", "TEXTAREA", "LISTING", "XMP"]);

/** Normalizes line ends the way the prompt keeps them. */
export function plainLineBreaks(text: string): string {
  return text.replace(/\r\n?/g, "\n");
}

type Piece = { kind: "text"; text: string; kept: boolean } | { kind: "br" | "block" | "cell" };

function pieces(node: Node, kept: boolean, into: Piece[], converted = false): Piece[] {
  for (const child of Array.from(node.childNodes)) {
    if (child.nodeType === Node.TEXT_NODE) {
      const data = (child as Text).data;
      into.push({ kind: "text", text: converted ? data.replace(/\u00a0/g, " ") : data, kept });
      continue;
    }
    if (child.nodeType !== Node.ELEMENT_NODE) continue;
    const name = (child as Element).tagName.toUpperCase();
    if (SKIPPED.has(name)) continue;
    if (name === "BR") {
      into.push({ kind: "br" });
      continue;
    }
    const block = BLOCKS.has(name);
    if (block) into.push({ kind: "block" });
    else if (CELLS.has(name)) into.push({ kind: "cell" });
    const spaces = converted || CONVERTED_SPACE.test((child as Element).getAttribute("class") ?? "");
    pieces(child, kept || KEEPS_WHITESPACE.has(name), into, spaces);
    if (block) into.push({ kind: "block" });
  }
  return into;
}

/**
 * The text that the markup shows, with its line breaks; "" for markup without text. Runs of white space
 * collapse to one space (but inside preformatted text), spaces at the ends of lines go, and the blocks that
 * end and begin at one place give one line break.
 */
export function htmlToPlainText(html: string): string {
  const parsed = new DOMParser().parseFromString(html, "text/html");
  let text = "";
  let pending: "\n" | "\t" | null = null;
  const trimEnd = () => {
    text = text.replace(/ +$/, "");
  };
  for (const piece of pieces(parsed.body ?? parsed.documentElement, false, [])) {
    if (piece.kind === "text") {
      let shown = piece.kept ? plainLineBreaks(piece.text) : piece.text.replace(/[ \t\n\r\f]+/g, " ");
      if (!piece.kept && (pending !== null || text === "" || /[ \n\t]$/.test(text)))
        shown = shown.replace(/^ /, "");
      if (shown === "") continue;
      if (pending !== null) {
        trimEnd();
        text += pending;
        pending = null;
      }
      text += shown;
    } else if (piece.kind === "br") {
      trimEnd();
      if (pending === "\n") text += "\n";
      pending = null;
      text += "\n";
    } else if (piece.kind === "block") {
      if (text !== "" && !text.endsWith("\n")) pending = "\n";
    } else if (pending === null && text !== "" && !text.endsWith("\n")) {
      pending = "\t";
    }
  }
  return text.replace(/[ \t]+$/, "");
}
