// Runs the bundled service as the host does: a child process with piped
// standard streams, configured through its environment.
import { spawn, type ChildProcess } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

export const SERVER_SCRIPT = path.resolve(import.meta.dirname, "../../dist/server.js");
/** The secret the tests give the service, as the host gives it one for each run. */
export const TEST_TOKEN = "testToken0123456789abcdef";
export const TOKEN_HEADER = "x-vardelle-token";

export interface RunningService {
  url: string;
  port: number;
  dir: string;
  dbPath: string;
  child: ChildProcess;
  /** Every line written on standard output and standard error so far. */
  lines: string[];
  /** Raw output bytes of both streams, for the UTF-8 check. */
  output: Buffer[];
  /** Every response body text received through `api`. */
  answers: string[];
  exited: Promise<number | null>;
  stop(): Promise<void>;
}

export interface StartOptions {
  port?: string;
  dir?: string;
  host?: string;
  parentWatch?: boolean;
  env?: Record<string, string>;
}

export function tempDir(prefix = "vrd-backend-"): string {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

/** The proxy variables the service honours; the tests' own fakes are on loopback and reached direct. */
const PROXY_VARIABLES = ["http_proxy", "https_proxy", "all_proxy", "no_proxy"];

/** The environment without any proxy variable, so that a proxy set on the machine cannot steer a test. */
export function withoutProxies(env: NodeJS.ProcessEnv): NodeJS.ProcessEnv {
  return Object.fromEntries(
    Object.entries(env).filter(([name]) => !PROXY_VARIABLES.includes(name.toLowerCase())),
  );
}

/** Starts the service and waits for its announcement line. */
export async function startService(options: StartOptions = {}): Promise<RunningService> {
  const dir = options.dir ?? tempDir();
  const dbPath = path.join(dir, "backend.sqlite");
  const child = spawn(process.execPath, ["--no-warnings=ExperimentalWarning", SERVER_SCRIPT], {
    cwd: path.dirname(SERVER_SCRIPT),
    env: {
      ...withoutProxies(process.env),
      HOST: options.host ?? "127.0.0.1",
      PORT: options.port ?? "0",
      VRD_BACKEND_DB: dbPath,
      VRD_PARENT_WATCH: options.parentWatch === false ? "0" : "1",
      VRD_BACKEND_TOKEN: TEST_TOKEN,
      ...options.env,
    },
    stdio: ["pipe", "pipe", "pipe"],
  });
  const lines: string[] = [];
  const output: Buffer[] = [];
  const exited = new Promise<number | null>((resolve) => child.once("exit", (code) => resolve(code)));
  const announced = new Promise<string>((resolve, reject) => {
    let pending = "";
    const onData = (chunk: Buffer) => {
      output.push(chunk);
      pending += chunk.toString("utf8");
      let newline: number;
      while ((newline = pending.indexOf("\n")) >= 0) {
        const line = pending.slice(0, newline);
        pending = pending.slice(newline + 1);
        lines.push(line);
        if (line.startsWith("VRD_BACKEND_URL=")) resolve(line.slice("VRD_BACKEND_URL=".length));
      }
    };
    child.stdout!.on("data", onData);
    child.stderr!.on("data", onData);
    void exited.then((code) =>
      reject(new Error(`service exited with ${code} before announcing: ${lines.join(" | ")}`)),
    );
    setTimeout(() => reject(new Error("no announcement within 8 s")), 8000).unref();
  });
  const url = await announced;
  const service: RunningService = {
    url,
    port: Number(new URL(url).port),
    dir,
    dbPath,
    child,
    lines,
    output,
    answers: [],
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGKILL");
        await exited;
      }
    },
  };
  return service;
}

export interface ApiAnswer {
  status: number;
  headers: Headers;
  body: any;
  text: string;
}

/**
 * One request to the service, with the run's token unless `token` says otherwise (null sends none); the
 * answer's text is kept for the secrecy checks.
 */
export async function api(
  service: RunningService,
  method: string,
  route: string,
  options: {
    json?: unknown;
    form?: FormData;
    headers?: Record<string, string>;
    token?: string | null;
  } = {},
): Promise<ApiAnswer> {
  const token = options.token === undefined ? TEST_TOKEN : options.token;
  const headers: Record<string, string> = {
    ...(token === null ? {} : { [TOKEN_HEADER]: token }),
    ...options.headers,
  };
  let body: string | FormData | undefined;
  if (options.json !== undefined) {
    headers["content-type"] = "application/json";
    body = JSON.stringify(options.json);
  } else if (options.form !== undefined) {
    body = options.form;
  }
  const response = await fetch(service.url + route, { method, headers, body, cache: "no-store" });
  const text = await response.text();
  service.answers.push(text);
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    parsed = undefined;
  }
  return { status: response.status, headers: response.headers, body: parsed, text };
}

export async function createProfile(service: RunningService, input: Record<string, unknown>): Promise<any> {
  const answer = await api(service, "POST", "/api/provider-profiles", { json: input });
  if (answer.status !== 200) throw new Error(`profile create failed: ${answer.status} ${answer.text}`);
  return answer.body.profile;
}

/** Polls a job until it ends (or the time runs out). */
export async function waitForJob(service: RunningService, jobId: string, timeoutMs = 20000): Promise<any> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const answer = await api(service, "GET", `/api/images/jobs/${encodeURIComponent(jobId)}`);
    if (answer.status !== 200) throw new Error(`job status answered ${answer.status}: ${answer.text}`);
    if (answer.body.status === "succeeded" || answer.body.status === "failed") return answer.body;
    if (Date.now() > deadline) throw new Error(`job ${jobId} still ${answer.body.status}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

/** Submits a job form and answers the job id (failing on anything but 2xx). */
export async function submitJob(service: RunningService, form: FormData): Promise<string> {
  const answer = await api(service, "POST", "/api/images/generate", { form });
  if (answer.status < 200 || answer.status > 299)
    throw new Error(`submit answered ${answer.status}: ${answer.text}`);
  return answer.body.jobId;
}

export interface JobFormFields {
  profileId: string;
  prompt?: string;
  n?: number | string;
  maxRetries?: number | string;
  fields?: Record<string, string>;
  images?: Array<{ bytes: Uint8Array; type: string; name?: string }>;
  mask?: { bytes: Uint8Array; type?: string };
}

/** Builds the form as the page does: text parts first, then one file part per image, then the mask. */
export function jobForm(input: JobFormFields): FormData {
  const form = new FormData();
  form.append("profileId", input.profileId);
  form.append("maxRetries", String(input.maxRetries ?? 0));
  form.append("prompt", input.prompt ?? "a lighthouse at dusk");
  form.append("n", String(input.n ?? 1));
  for (const [name, value] of Object.entries(input.fields ?? {})) form.append(name, value);
  (input.images ?? []).forEach((image, index) => {
    const name = image.name ?? `input-${index + 1}.${image.type.split("/")[1] ?? "png"}`;
    form.append("images", new Blob([image.bytes], { type: image.type }), name);
  });
  if (input.mask !== undefined)
    form.append("mask", new Blob([input.mask.bytes], { type: input.mask.type ?? "image/png" }), "mask.png");
  return form;
}

/** Asserts that no secret occurs in any line, answer or the database files' bytes. */
export function findSecret(service: RunningService, secrets: string[]): string | undefined {
  const places: Array<[string, string]> = [
    ["output", Buffer.concat(service.output).toString("latin1")],
    ["answers", service.answers.join("\n")],
  ];
  for (const file of fs.readdirSync(service.dir)) {
    places.push([file, fs.readFileSync(path.join(service.dir, file)).toString("latin1")]);
  }
  for (const secret of secrets) {
    const needle = Buffer.from(secret, "utf8").toString("latin1");
    for (const [where, text] of places) if (text.includes(needle)) return `${secret} found in ${where}`;
  }
  return undefined;
}
