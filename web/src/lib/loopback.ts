/**
 * Whether a URL is plain http on this machine's loopback interface (localhost, 127.0.0.0/8 or ::1).
 * Addresses taken from outside the page (its query) must pass this before the page sends anything there.
 */
export function isLoopbackHttpUrl(text: string): boolean {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  if (url.protocol !== "http:" || url.username || url.password) return false;
  const host = url.hostname.toLowerCase();
  return host === "localhost" || host === "[::1]" || /^127(\.\d{1,3}){3}$/.test(host);
}
