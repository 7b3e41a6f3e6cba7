// A web page where an API answer was due (a CDN's challenge page, a relay's
// login page, a gateway's error page) told as what it is: its title and
// headings, never its style sheets or scripts.

const HEAD_CHARACTERS = 2048;
const ENTITIES: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: " " };

/** Whether the text is an HTML document rather than an API's JSON or plain text. */
export function isHtmlPage(text: string): boolean {
  const head = text.slice(0, HEAD_CHARACTERS).trimStart();
  return (
    /^(<!doctype\s+html|<html[\s>]|<head[\s>]|<body[\s>]|<title[\s>])/i.test(head) || /<html[\s>]/i.test(head)
  );
}

function decodeEntities(text: string): string {
  return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name: string) => {
    if (name[0] === "#") {
      const code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : Number(name.slice(1));
      return Number.isFinite(code) && code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return ENTITIES[name.toLowerCase()] ?? whole;
  });
}

function plainText(html: string): string {
  return decodeEntities(html.replace(/<[^>]*>/g, " "))
    .replace(/\s+/g, " ")
    .trim();
}

/** The page's title and its h1 to h3 headings, in order and each once. */
export function pageHeadlines(html: string): string[] {
  const body = html
    .replace(/<!--[\s\S]*?-->/g, " ")
    .replace(/<(script|style|noscript|template)\b[^>]*>[\s\S]*?<\/\1\s*>/gi, " ");
  const found: string[] = [];
  const title = /<title\b[^>]*>([\s\S]*?)<\/title\s*>/i.exec(body);
  if (title) found.push(plainText(title[1]!));
  for (const match of body.matchAll(/<h([1-3])\b[^>]*>([\s\S]*?)<\/h\1\s*>/gi))
    found.push(plainText(match[2]!));
  return [...new Set(found.filter((text) => text !== ""))];
}

/** What the user reads for a web page answered in place of the API's answer. */
export function htmlPageText(html: string): string {
  const headlines = pageHeadlines(html);
  const said = headlines.length === 0 ? "" : `：${headlines.join(" · ")}`;
  return `服务商返回的是一个网页，不是 API 的应答（可能是网关、防护页或登录页）${said}`;
}
