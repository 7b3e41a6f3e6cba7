/** The public style sheets of the UI fonts: the first one's and the second one's. */
export const WEB_FONT_SHEETS = [
  "https://fonts.cdnfonts.com/css/harmonyos-sans",
  "https://fonts.googleapis.com/css2?family=Noto+Sans+SC:wght@400;500;600;700&display=swap",
] as const;

/**
 * Adds the web-font style sheets to the document without letting anything wait for them. A sheet for print
 * media blocks neither painting nor scripts; once it has arrived it is switched to every medium, so the fonts
 * apply from then on. A sheet that never arrives, or fails, leaves the system's fonts, silently.
 */
export function addWebFontSheets(doc: Document = document): void {
  for (const href of WEB_FONT_SHEETS) {
    const link = doc.createElement("link");
    link.rel = "stylesheet";
    link.href = href;
    link.media = "print";
    link.dataset.webFont = "";
    link.addEventListener(
      "load",
      () => {
        link.media = "all";
      },
      { once: true },
    );
    doc.head.append(link);
  }
}

/**
 * Adds the web-font sheets once the page has loaded and painted: the first paint and the page's load never
 * wait for the font hosts, which may hold a connection open for minutes.
 */
export function loadWebFontsAfterFirstPaint(): void {
  const afterPaint = () => requestAnimationFrame(() => setTimeout(() => addWebFontSheets(), 0));
  if (document.readyState === "complete") afterPaint();
  else window.addEventListener("load", afterPaint, { once: true });
}
