// The desktop shell's page bridge. The host injects `window.__VARDELLE__` before any page script runs;
// its presence is what makes the page "inside the desktop shell". Nothing else reads that global.

/** The bridge object the host injects: one call per named native command. */
export interface VardelleBridge {
  /**
   * Resolves to the command's JSON reply or rejects with the native error text (a string). Byte arguments
   * are copied at the call, unless their buffer is listed in `transfer`: the bridge then takes it over
   * without a copy, and the caller's buffer is detached.
   */
  invoke(cmd: string, args: Record<string, unknown>, transfer?: ArrayBuffer[]): Promise<unknown>;
}

declare global {
  interface Window {
    __VARDELLE__?: VardelleBridge;
  }
}

/** Message of the failure when the page runs in an ordinary browser and calls a native command. */
export const NO_DESKTOP_BRIDGE_TEXT = "desktop bridge unavailable";

/** The injected bridge, or null outside the desktop shell. */
export function desktopBridge(): VardelleBridge | null {
  if (typeof window === "undefined") return null;
  const bridge = window.__VARDELLE__;
  return bridge && typeof bridge.invoke === "function" ? bridge : null;
}

export function isDesktopShell(): boolean {
  return desktopBridge() !== null;
}

/**
 * Invokes a native command with its named arguments (an empty object when there are none), handing the
 * buffers in `transfer` over to the bridge (see `VardelleBridge.invoke`).
 * A failed command rejects with exactly what the host rejected with, normally the error's display text.
 */
export function invokeNative<T = unknown>(
  cmd: string,
  args: Record<string, unknown> = {},
  transfer?: ArrayBuffer[],
): Promise<T> {
  const bridge = desktopBridge();
  if (!bridge) return Promise.reject(new Error(NO_DESKTOP_BRIDGE_TEXT));
  try {
    return Promise.resolve(
      transfer === undefined ? bridge.invoke(cmd, args) : bridge.invoke(cmd, args, transfer),
    ) as Promise<T>;
  } catch (failure) {
    return Promise.reject(failure);
  }
}
