// An in-memory stand-in for the host's native commands, for tests of code that talks to the desktop
// bridge. It keeps the host's observable rules: image ids are the SHA-256 of the decoded bytes, storing
// the same bytes again writes a new file and points the row at it while the row keeps its first
// created_at, images list newest first, tasks list by createdAt newest first (pages by the host's
// order and positions), tasks read by id come in the order asked (each id once, ids without a task left
// out, 1 to 500 ids a call), and failures are plain
// strings. Every call is recorded; any command can be made to fail.

import { createHash } from "node:crypto";
import { imageFileUrl, type ImageRecord } from "../clients/nativeStore";

export type FakeImageRow = ImageRecord;

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
}

type Args = Record<string, unknown>;

/** store_image_bytes' payload (u32 header length, header JSON, image bytes) as a data URL request. */
function bytesRequest(payload: Buffer | null): Args {
  if (!payload || payload.length < 4) throw "could not read the arguments of command store_image_bytes";
  const length = payload.readUInt32LE(0);
  const header = JSON.parse(payload.subarray(4, 4 + length).toString("utf8")) as Args;
  const image = payload.subarray(4 + length).toString("base64");
  return {
    source: header.source,
    directory: header.directory,
    dataUrl: `data:${String(header.mediaType)};base64,${image}`,
  };
}

interface Failure {
  error: unknown;
  when: (args: Args) => boolean;
  remaining: number;
}

export const DEFAULT_FAKE_IMAGE_DIRECTORY = "/home/tester/Pictures/Vardelle";
/** The token the fake host answers ensure_backend_service with, unless a test gives another. */
export const FAKE_BACKEND_TOKEN = "fakeHostToken0123456789";

const DATA_URL = /^data:([^;,]*);base64,(.*)$/is;
const EXTENSIONS: Record<string, string> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/jpg": "jpg",
  "image/webp": "webp",
  "image/gif": "gif",
};
const TYPES_BY_EXTENSION: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  webp: "image/webp",
  gif: "image/gif",
};

function copy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

/** The lowercase hex SHA-256 of a data URL's decoded bytes (the id the host gives an image). */
export function contentHashId(dataUrl: string): string {
  const match = DATA_URL.exec(dataUrl);
  if (!match) throw new Error(`not a base64 data URL: ${dataUrl.slice(0, 40)}`);
  return createHash("sha256").update(Buffer.from(match[2], "base64")).digest("hex");
}

/** A tiny distinct PNG-typed data URL; the bytes are a label, which is all the fake needs. */
export function pngDataUrl(label: string): string {
  return `data:image/png;base64,${Buffer.from(`png:${label}`).toString("base64")}`;
}

/** A PNG file's first eight bytes. */
export const PNG_SIGNATURE = Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a);

/**
 * The bytes of `signedPngDataUrl`: pngDataUrl's label behind a PNG file's signature, for code that tells
 * pictures apart by their first bytes (the test decoder accepts them as a PNG).
 */
export function signedPngBytes(label: string): Uint8Array<ArrayBuffer> {
  return Uint8Array.from(Buffer.concat([PNG_SIGNATURE, Buffer.from(`png:${label}`)]));
}

export function signedPngDataUrl(label: string): string {
  return `data:image/png;base64,${Buffer.from(signedPngBytes(label)).toString("base64")}`;
}

/** The ids of a command that takes 1 to 500 of them, as the host reads them. */
function batchIds(cmd: string, args: Args): string[] {
  const ids = args.ids;
  if (!Array.isArray(ids) || ids.length < 1 || ids.length > 500 || ids.some((id) => typeof id !== "string"))
    throw `invalid args \`ids\` for command \`${cmd}\``;
  return ids as string[];
}

export class FakeNativeStore {
  readonly tasks = new Map<string, Record<string, unknown>>();
  readonly settings = new Map<string, unknown>();
  readonly images = new Map<string, FakeImageRow>();
  /** Image files by path: the media type and the Base64 bytes. Files of replaced rows stay, as on disk. */
  readonly files = new Map<string, { mimeType: string; base64: string }>();
  readonly calls: FakeCall[] = [];
  /** The answer of ensure_backend_service; null makes it fail like a backend that cannot start. */
  backendBaseUrl: string | null = null;
  /** The token answered with backendBaseUrl, which the host also sends when it reads a job's image. */
  backendToken = FAKE_BACKEND_TOKEN;
  /** The text ensure_backend_service fails with while backendBaseUrl is null. */
  backendFailure = "后端服务启动超时";
  private readonly failures = new Map<string, Failure[]>();

  constructor(private readonly now: () => number = () => Date.now()) {}

  /** Makes a command fail with the given error (a string, like the host) when `when` holds, `times` times. */
  fail(cmd: string, error: unknown, when: (args: Args) => boolean = () => true, times = Infinity): void {
    const list = this.failures.get(cmd) ?? [];
    list.push({ error, when, remaining: times });
    this.failures.set(cmd, list);
  }

  clearFailures(): void {
    this.failures.clear();
  }

  /** The recorded calls of one command (or all calls). */
  callsOf(cmd?: string): FakeCall[] {
    return cmd ? this.calls.filter((call) => call.cmd === cmd) : [...this.calls];
  }

  /** The answer the host gives the page for app://localhost/__image/<id>: the stored file, or 404. */
  imageFileResponse(url: string): Response {
    const prefix = imageFileUrl("");
    const id = decodeURIComponent(url.slice(prefix.length));
    const row = url.startsWith(prefix) ? this.images.get(id) : undefined;
    const file = row && this.files.get(row.filePath);
    if (!row || !file) return new Response(`no stored image has the id ${id}`, { status: 404 });
    return new Response(Buffer.from(file.base64, "base64"), { headers: { "content-type": file.mimeType } });
  }

  /** Stores an image directly, as an earlier session would have; answers its record. */
  seedImage(dataUrl: string, createdAt: number, source = "upload"): FakeImageRow {
    return this.storeImage({ dataUrl, source, createdAt });
  }

  seedTask(task: object): void {
    this.tasks.set(String((task as { id?: unknown }).id), copy(task) as Record<string, unknown>);
  }

  invoke(cmd: string, rawArgs: Args = {}): Promise<unknown> {
    // A typed array is a bytes payload, as the bridge sends it.
    this.rawBytes = ArrayBuffer.isView(rawArgs)
      ? Buffer.from(rawArgs.buffer, rawArgs.byteOffset, rawArgs.byteLength)
      : null;
    // A bytes call is recorded as the data URL request it stands for, so that a test reads what was stored.
    const args = this.rawBytes ? this.readableBytesArgs(cmd) : (copy(rawArgs) ?? {});
    this.calls.push({ cmd, args });
    const failure = this.failures.get(cmd)?.find((entry) => entry.remaining > 0 && entry.when(args));
    if (failure) {
      failure.remaining -= 1;
      return Promise.reject(failure.error);
    }
    if (cmd === "store_backend_image") return this.storeBackendImage(args);
    try {
      return Promise.resolve(copy(this.run(cmd, args)));
    } catch (error) {
      return Promise.reject(error instanceof Error ? error.message : error);
    }
  }

  private run(cmd: string, args: Args): unknown {
    switch (cmd) {
      case "put_task": {
        const task = args.task as Record<string, unknown> | undefined;
        if (!task || typeof task.id !== "string") throw "json error: task without id";
        this.tasks.set(task.id, task);
        return null;
      }
      case "get_all_tasks":
        return [...this.tasks.values()].sort((a, b) => Number(b?.createdAt ?? 0) - Number(a?.createdAt ?? 0));
      case "get_task_page": {
        const page = this.listPage(
          cmd,
          [...this.tasks.entries()],
          (task) => task?.createdAt,
          args.after as { createdAt: number; id: string } | null,
          Number(args.limit),
        );
        return { tasks: page.rows.map((row) => row.value), next: page.next };
      }
      case "get_tasks": {
        const tasks = [...new Set(batchIds(cmd, args))].flatMap((id) => this.tasks.get(id) ?? []);
        return { tasks };
      }
      case "delete_task":
        this.tasks.delete(String(args.id));
        return null;
      case "delete_tasks":
        for (const id of batchIds(cmd, args)) this.tasks.delete(id);
        return null;
      case "update_tasks": {
        const change = args.change;
        const ids = batchIds(cmd, args);
        if (change === null || typeof change !== "object" || Array.isArray(change) || "id" in change)
          throw "invalid args `change` for command `update_tasks`";
        for (const id of ids) {
          const task = this.tasks.get(id);
          if (task) this.tasks.set(id, { ...task, ...(change as Record<string, unknown>) });
        }
        return null;
      }
      case "clear_tasks":
        this.tasks.clear();
        return null;
      case "get_settings":
        return this.settings.has(String(args.key)) ? this.settings.get(String(args.key)) : null;
      case "put_settings":
        this.settings.set(String(args.key), args.value);
        return null;
      case "clear_settings":
        this.settings.clear();
        return null;
      case "store_image_from_data_url":
      case "put_image_from_data_url":
        return this.storeImage(args.request as Args);
      case "store_image_bytes":
        return this.storeImage(bytesRequest(this.rawBytes));
      case "store_image_again":
        return this.storeAgain(args);
      case "get_image":
        return this.images.get(String(args.id)) ?? null;
      case "get_all_images":
        return [...this.images.values()].sort((a, b) => b.createdAt - a.createdAt);
      case "get_image_page": {
        const page = this.listPage(
          cmd,
          [...this.images.entries()],
          (row) => row.createdAt,
          args.after as { createdAt: number; id: string } | null,
          Number(args.limit),
        );
        return { images: page.rows.map(({ createdAt, id }) => ({ createdAt, id })), next: page.next };
      }
      case "get_all_image_ids":
        return [...this.images.keys()];
      case "read_image_data_url": {
        const path = String(args.filePath);
        const file = this.files.get(path);
        if (!file) throw `image not found: ${path}`;
        return `data:${file.mimeType};base64,${file.base64}`;
      }
      case "delete_image": {
        const row = this.images.get(String(args.id));
        if (row) this.files.delete(row.filePath);
        this.images.delete(String(args.id));
        return null;
      }
      case "delete_images":
        for (const id of batchIds(cmd, args)) {
          const row = this.images.get(id);
          if (row) this.files.delete(row.filePath);
          this.images.delete(id);
        }
        return null;
      case "clear_images":
        for (const row of this.images.values()) this.files.delete(row.filePath);
        this.images.clear();
        return null;
      case "set_image_directory":
        this.settings.set("imageDirectory", String(args.directory));
        return null;
      case "get_default_image_directory":
        return DEFAULT_FAKE_IMAGE_DIRECTORY;
      case "pick_image_directory":
        return null;
      case "ensure_backend_service":
        if (this.backendBaseUrl === null) throw this.backendFailure;
        return { baseUrl: this.backendBaseUrl, token: this.backendToken };
      default:
        throw `unknown command ${cmd}`;
    }
  }

  private rawBytes: Buffer | null = null;

  private readableBytesArgs(cmd: string): Args {
    if (cmd !== "store_image_bytes") return {};
    try {
      return { request: bytesRequest(this.rawBytes) };
    } catch {
      return {};
    }
  }

  /**
   * The host's paged lists: ordered by the created_at column (createdAt when it is an integer, else 0)
   * descending, then by id descending; a page holds the rows after the given position, each with its id and
   * that created_at.
   */
  private listPage<T>(
    cmd: string,
    entries: [string, T][],
    createdAt: (value: T) => unknown,
    after: { createdAt: number; id: string } | null,
    limit: number,
  ): { rows: { id: string; createdAt: number; value: T }[]; next: { createdAt: number; id: string } | null } {
    if (!Number.isInteger(limit) || limit < 1) throw `invalid args \`limit\` for command \`${cmd}\``;
    const rows = entries
      .map(([id, value]) => {
        const time = createdAt(value);
        return { id, createdAt: Number.isInteger(time) ? Number(time) : 0, value };
      })
      .sort((a, b) => b.createdAt - a.createdAt || (a.id < b.id ? 1 : a.id > b.id ? -1 : 0))
      .filter(
        (row) =>
          after === null ||
          row.createdAt < after.createdAt ||
          (row.createdAt === after.createdAt && row.id < after.id),
      );
    const page = rows.slice(0, limit);
    const last = page.at(-1);
    return {
      rows: page,
      next: rows.length > limit && last ? { createdAt: last.createdAt, id: last.id } : null,
    };
  }

  /** A job image read from `backendBaseUrl` as the host reads it from its backend child, then stored. */
  private async storeBackendImage(args: Args): Promise<FakeImageRow> {
    const url = String(args.url ?? "");
    if (this.backendBaseUrl === null) throw "no backend service of this host is running";
    if (!url.startsWith(`${this.backendBaseUrl.replace(/\/+$/, "")}/api/images/jobs/`))
      throw `not an image of this host's backend service: ${url}`;
    let status: number;
    let bytes: Buffer;
    try {
      const response = await fetch(url, { headers: { "x-vardelle-token": this.backendToken } });
      status = response.status;
      bytes = Buffer.from(await response.arrayBuffer());
    } catch (failure) {
      throw `could not read the image from the backend service: ${String(failure)}`;
    }
    if (status !== 200)
      throw `the backend service answered ${status}: ${bytes.toString("utf8").slice(0, 300)}`;
    return copy(
      this.storeImage({
        dataUrl: `data:${String(args.mediaType)};base64,${bytes.toString("base64")}`,
        source: args.source,
        directory: args.directory,
      }),
    ) as FakeImageRow;
  }

  /** The stored file of an image written again under its id; refused when the file no longer holds it. */
  private storeAgain(args: Args): FakeImageRow {
    const id = String(args.id);
    const row = this.images.get(id);
    if (!row) throw `image not found: ${id}`;
    const file = this.files.get(row.filePath);
    const hash = file && createHash("sha256").update(Buffer.from(file.base64, "base64")).digest("hex");
    if (!file || hash !== id) throw `image not found: ${row.filePath}`;
    return this.storeImage({
      dataUrl: `data:${row.mimeType};base64,${file.base64}`,
      source: args.source,
      directory: args.directory,
      imageId: id,
    });
  }

  private storeImage(request: Args | undefined): FakeImageRow {
    const dataUrl = typeof request?.dataUrl === "string" ? request.dataUrl : "";
    const match = DATA_URL.exec(dataUrl);
    const mimeType = match?.[1].toLowerCase() ?? "";
    if (!match || !mimeType.startsWith("image/")) throw "unsupported image data URL";
    const base64 = match[2].replace(/\s/g, "");
    const id =
      typeof request?.imageId === "string" && request.imageId.trim() !== ""
        ? request.imageId
        : createHash("sha256").update(Buffer.from(base64, "base64")).digest("hex");
    const createdAt = typeof request?.createdAt === "number" ? request.createdAt : this.now();
    const setting = this.settings.get("imageDirectory");
    const directory =
      typeof request?.directory === "string" && request.directory.trim() !== ""
        ? request.directory
        : typeof setting === "string" && setting.trim() !== ""
          ? setting
          : DEFAULT_FAKE_IMAGE_DIRECTORY;
    const extension = EXTENSIONS[mimeType] ?? mimeType.slice("image/".length);
    const filePath = `${directory}/${createdAt}_task_01_${id.slice(0, 12)}.${extension}`;
    this.files.set(filePath, { mimeType: TYPES_BY_EXTENSION[extension] ?? "image/png", base64 });
    const record: FakeImageRow = { id, filePath, source: String(request?.source ?? ""), mimeType, createdAt };
    const previous = this.images.get(id);
    // The row takes the new file; its created_at stays the first one. The reply carries the new time.
    this.images.set(id, { ...record, createdAt: previous ? previous.createdAt : createdAt });
    return record;
  }
}

/**
 * Installs the fake as the desktop bridge (`window.__VARDELLE__`), creating a bare `window` where the
 * test runs without one. Answers the function that takes it away again.
 */
export function installFakeBridge(store: FakeNativeStore): () => void {
  const scope = globalThis as unknown as { window?: Record<string, unknown> };
  const createdWindow = scope.window === undefined;
  if (createdWindow) scope.window = {};
  const target = scope.window as Record<string, unknown>;
  const previous = target.__VARDELLE__;
  target.__VARDELLE__ = { invoke: (cmd: string, args: Args) => store.invoke(cmd, args) };
  return () => {
    if (createdWindow) delete scope.window;
    else target.__VARDELLE__ = previous;
  };
}
