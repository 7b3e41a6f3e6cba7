// What the views may know about where the page runs (inside the desktop shell, its bridge present, or in
// an ordinary browser) and may ask of the web view it runs in.
export { isDesktopShell } from "../clients/bridge";
export { releaseScriptMemorySoon } from "../clients/scriptMemory";
