// Entry point of the local backend service: the host starts it with HOST, PORT,
// VRD_BACKEND_DB, VRD_PARENT_WATCH and VRD_BACKEND_TOKEN (the secret every
// request must carry), and reads the base URL from the line
// "VRD_BACKEND_URL=<url>" that it writes once it listens.
import http from "node:http";
import type { AddressInfo } from "node:net";
import { readConfig, type ServiceConfig } from "./config.ts";
import { createRequestHandler } from "./http/routes.ts";
import { createJobRegistry } from "./jobs/jobRegistry.ts";
import { logLine } from "./log.ts";
import { createGeminiAdapter } from "./providers/geminiImages.ts";
import { nodeFetch } from "./providers/nodeFetch.ts";
import { createOpenAiAdapter } from "./providers/openaiImages.ts";
import { openProfileStore } from "./store/profileStore.ts";

function listen(server: http.Server, host: string, port: number): Promise<number> {
  return new Promise((resolve, reject) => {
    const onError = (error: NodeJS.ErrnoException) => {
      server.off("listening", onListening);
      reject(error);
    };
    const onListening = () => {
      server.off("error", onError);
      resolve((server.address() as AddressInfo).port);
    };
    server.once("error", onError);
    server.once("listening", onListening);
    server.listen(port, host);
  });
}

/** Listens on the asked port, or on a free one when that port is taken. */
async function listenWithFallback(server: http.Server, host: string, port: number): Promise<number> {
  try {
    return await listen(server, host, port);
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code !== "EADDRINUSE") throw error;
    logLine(`port ${port} is taken, listening on a free port instead`);
    return listen(server, host, 0);
  }
}

function baseUrlOf(host: string, port: number): string {
  return `http://${host.includes(":") ? `[${host}]` : host}:${port}`;
}

async function main(config: ServiceConfig): Promise<void> {
  // Files created from here on (database, its journal, the key file) are the user's alone.
  process.umask(0o077);
  const profiles = openProfileStore(config.databasePath);
  const commits = profiles.commitSettings();
  logLine(`database commits: journal_mode=${commits.journalMode} synchronous=${commits.synchronous}`);
  const jobs = createJobRegistry();
  let port = config.port;
  const server = http.createServer(
    createRequestHandler({
      profiles,
      jobs,
      adapters: {
        openai: createOpenAiAdapter({ fetch: nodeFetch }),
        gemini: createGeminiAdapter({ fetch: nodeFetch }),
      },
      port: () => port,
      token: config.token,
    }),
  );
  // Uploads of many large reference images may take a while on a slow disk.
  server.requestTimeout = 10 * 60 * 1000;
  port = await listenWithFallback(server, config.host, config.port);

  const stop = (code: number) => {
    jobs.close();
    server.close();
    server.closeAllConnections();
    profiles.close();
    process.exit(code);
  };
  if (config.parentWatch) {
    // The host holds our input open while it lives; its end means the host is gone.
    process.stdin.on("end", () => stop(0));
    process.stdin.on("error", () => stop(0));
    process.stdin.resume();
  }
  process.on("SIGTERM", () => stop(0));
  process.on("SIGINT", () => stop(0));

  logLine(`vardelle backend listening on ${baseUrlOf(config.host, port)} database=${config.databasePath}`);
  process.stdout.write(`VRD_BACKEND_URL=${baseUrlOf(config.host, port)}\n`);
}

// A closed output pipe must not bring the service down.
process.stdout.on("error", () => {});
process.stderr.on("error", () => {});

let config: ServiceConfig;
try {
  config = readConfig(process.env);
} catch (error) {
  process.stderr.write(`backend start failed: ${(error as Error).message}\n`);
  process.exit(2);
}
main(config).catch((error: unknown) => {
  process.stderr.write(`backend start failed: ${error instanceof Error ? error.message : String(error)}\n`);
  process.exit(1);
});
