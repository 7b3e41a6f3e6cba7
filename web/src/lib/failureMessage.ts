/** What the web views' fetch says when no connection was made (WebKit, Chromium, Firefox, Node). */
const FAILED_CONNECTION = [
  "failed to fetch",
  "fetch failed",
  "load failed",
  "networkerror",
  "network request failed",
];

/** Whether the failure is a fetch that made no connection (a TypeError with the web view's own text). */
export function isFailedConnection(failure: unknown): boolean {
  if (!(failure instanceof TypeError)) return false;
  const message = failure.message.toLowerCase();
  return FAILED_CONNECTION.some((text) => message.includes(text));
}

/** The text of a failure: an error's message, or the value as text. */
export function failureMessage(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (
    failure !== null &&
    typeof failure === "object" &&
    typeof (failure as { message?: unknown }).message === "string"
  ) {
    return (failure as { message: string }).message;
  }
  return String(failure);
}
