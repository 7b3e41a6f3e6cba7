// What the views may know about where the page runs: inside the desktop shell (its bridge present) or in
// an ordinary browser.
export { isDesktopShell } from "../clients/bridge";
