export { isDesktopShell } from "../engine/hostEnvironment";
export { isInIframe } from "../lib/pageFrame";
