import { isDesktopShell } from "../clients/bridge";

export { isDesktopShell };
export { isInIframe } from "../lib/pageFrame";
