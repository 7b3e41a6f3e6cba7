/** True when the page runs inside a frame of another page, or when the browser will not tell. */
export function isInIframe(): boolean {
  try {
    return window.self !== window.top;
  } catch {
    return true;
  }
}
