// The service is configured by its environment only (set by the host).
import path from "node:path";

export interface ServiceConfig {
  host: string;
  port: number;
  databasePath: string;
  parentWatch: boolean;
  /** The secret the host made for this run; every request must carry it. */
  token: string;
}

const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost", "::1"]);

/** True for names and addresses that stay on this machine. */
export function isLoopbackHost(host: string): boolean {
  const bare = host.toLowerCase().replace(/^\[(.*)\]$/, "$1");
  return LOOPBACK_HOSTS.has(bare) || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(bare);
}

export function readConfig(env: NodeJS.ProcessEnv): ServiceConfig {
  const host = (env.HOST ?? "").trim() || "127.0.0.1";
  if (!isLoopbackHost(host)) {
    // The service holds API keys and answers anyone who reaches it; it must not
    // listen beyond this machine.
    throw new Error(`HOST must be a loopback address, got "${host}"`);
  }
  const portText = (env.PORT ?? "").trim() || "8788";
  const port = Number(portText);
  if (!/^\d+$/.test(portText) || port > 65535) {
    throw new Error(`PORT must be a port number, got "${portText}"`);
  }
  const databasePath = path.resolve((env.VRD_BACKEND_DB ?? "").trim() || "backend.sqlite");
  const token = env.VRD_BACKEND_TOKEN ?? "";
  if (!/^[0-9A-Za-z]{16,128}$/.test(token)) {
    // Without a secret of its own run the service would answer any local process.
    throw new Error("VRD_BACKEND_TOKEN must hold the host's token (16 to 128 ASCII letters and digits)");
  }
  return { host, port, databasePath, parentWatch: env.VRD_PARENT_WATCH === "1", token };
}
