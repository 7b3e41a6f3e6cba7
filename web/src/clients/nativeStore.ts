// The page's client of the native store: tasks, settings, images and the image folder, each a named
// command of the desktop bridge. A failed command reaches the caller unchanged (the native error text).

import { THUMBNAIL_VERSION } from "../lib/cardImage";
import type { TaskRecord } from "../lib/records";
import { storedTaskRecord } from "../lib/storedTask";
import { invokeNative } from "./bridge";

/** A stored image's metadata as the page holds it. */
export interface ImageRecord {
  id: string;
  filePath: string;
  source: string;
  width?: number;
  height?: number;
  mimeType: string;
  createdAt: number;
}

/** The request to store an image from a data URL; dataUrl and source are required. */
export interface StoreImageRequest {
  dataUrl: string;
  source: string;
  directory?: string;
  imageId?: string;
  taskId?: string;
  index?: number;
  createdAt?: number;
  width?: number;
  height?: number;
}

/** What a card shows for one image: the URL of its preview, which the host makes once and serves itself. */
export interface CardImageEntry {
  id: string;
  thumbnailUrl: string;
  width?: number;
  height?: number;
  thumbnailVersion: typeof THUMBNAIL_VERSION;
}

export type ImageSource = "upload" | "mask" | "generated";

/** Where the host serves the small preview of a stored image (made from its file on first request). */
export function imagePreviewUrl(id: string): string {
  return `app://localhost/__preview/${encodeURIComponent(id)}`;
}

/** Where the host serves a stored image's own file, by id. */
export function imageFileUrl(id: string): string {
  return `app://localhost/__image/${encodeURIComponent(id)}`;
}

/**
 * A stored image's own file as a blob, read by URL, so a large picture never becomes one long text on the
 * page thread. Rejects with the host's reason when it does not serve the file.
 */
export async function readStoredImageBlob(id: string): Promise<Blob> {
  const response = await fetch(imageFileUrl(id), { cache: "no-store" });
  if (!response.ok) throw new Error(await response.text());
  return response.blob();
}

type Reply = Record<string, unknown>;

function pickString(reply: Reply, ...keys: string[]): string | undefined {
  for (const key of keys) {
    const value = reply[key];
    if (typeof value === "string") return value;
  }
  return undefined;
}

function pickNumber(reply: Reply, ...keys: string[]): number | undefined {
  for (const key of keys) {
    const value = reply[key];
    if (typeof value === "number" && Number.isFinite(value)) return value;
  }
  return undefined;
}

/** Turns a native image reply (camelCase or snake_case keys) into an `ImageRecord`. */
export function readImageRecord(reply: unknown): ImageRecord {
  const value: Reply = reply !== null && typeof reply === "object" ? (reply as Reply) : {};
  const width = pickNumber(value, "width");
  const height = pickNumber(value, "height");
  // Keep the declared key order: id, filePath, source, width, height, mimeType, createdAt.
  return {
    id: pickString(value, "id") ?? "",
    filePath: pickString(value, "filePath", "file_path") ?? "",
    source: pickString(value, "source") ?? "",
    ...(width !== undefined ? { width } : {}),
    ...(height !== undefined ? { height } : {}),
    mimeType: pickString(value, "mimeType", "mime_type") ?? "",
    createdAt: pickNumber(value, "createdAt", "created_at") ?? 0,
  };
}

export async function getAllTasks(): Promise<TaskRecord[]> {
  return invokeNative<TaskRecord[]>("get_all_tasks", {});
}

/** Where a page of a host list (tasks, images) ends, as the host gives it; handed back unchanged for the next page. */
export interface ListPosition {
  createdAt: number;
  id: string;
}

/** One page of the task list, newest first; next is null on the last page. */
export interface TaskPage {
  tasks: TaskRecord[];
  next: ListPosition | null;
}

/** A page's "next" as the host gives it, or undefined when it cannot be read. */
function pagePosition(next: unknown): ListPosition | null | undefined {
  if (next === null) return null;
  if (next === undefined || typeof next !== "object") return undefined;
  const position = next as Reply;
  return typeof position.id === "string" && typeof position.createdAt === "number"
    ? (position as unknown as ListPosition)
    : undefined;
}

/** At most `limit` tasks after `after` (the list's start when null), newest first. */
export async function getTaskPage(after: ListPosition | null, limit: number): Promise<TaskPage> {
  const reply = await invokeNative<unknown>("get_task_page", { after, limit });
  const value: Reply = reply !== null && typeof reply === "object" ? (reply as Reply) : {};
  const next = pagePosition(value.next);
  // A page that cannot be read must never pass for the list's end: what follows would go unseen.
  if (!Array.isArray(value.tasks) || next === undefined) throw new Error("get_task_page: unreadable reply");
  return { tasks: value.tasks as TaskRecord[], next };
}

/** The most ids one get_tasks, delete_tasks, update_tasks or delete_images call takes. */
export const TASK_IDS_PER_CALL = 500;

/**
 * The stored records of these ids, in the order asked: an id without a record is left out, an id asked
 * again is answered at its first place only. A longer list is asked 500 ids at a time, one call after
 * another; an empty list asks nothing.
 */
export async function getTasks(ids: readonly string[]): Promise<TaskRecord[]> {
  // Repeats are dropped here too, so that two calls never both answer an id.
  const distinct = [...new Set(ids)];
  const tasks: TaskRecord[] = [];
  for (let start = 0; start < distinct.length; start += TASK_IDS_PER_CALL) {
    const reply = await invokeNative<unknown>("get_tasks", {
      ids: distinct.slice(start, start + TASK_IDS_PER_CALL),
    });
    const value: Reply = reply !== null && typeof reply === "object" ? (reply as Reply) : {};
    if (!Array.isArray(value.tasks)) throw new Error("get_tasks: unreadable reply");
    for (const task of value.tasks as TaskRecord[]) tasks.push(task);
  }
  return tasks;
}

/** A stored image's id and when it was first stored. */
export interface ImageTime {
  id: string;
  createdAt: number;
}

/** One page of the stored images' ids and times, newest first; next is null on the last page. */
export interface ImagePage {
  images: ImageTime[];
  next: ListPosition | null;
}

/** At most `limit` stored images after `after` (the list's start when null), newest first. */
export async function getImagePage(after: ListPosition | null, limit: number): Promise<ImagePage> {
  const reply = await invokeNative<unknown>("get_image_page", { after, limit });
  const value: Reply = reply !== null && typeof reply === "object" ? (reply as Reply) : {};
  const next = pagePosition(value.next);
  const images = Array.isArray(value.images) ? value.images : null;
  const readable = images?.every(
    (image) => image !== null && typeof image === "object" && typeof (image as Reply).id === "string",
  );
  // A page that cannot be read must never pass for the list's end.
  if (!images || !readable || next === undefined) throw new Error("get_image_page: unreadable reply");
  return {
    images: images.map((image) => ({
      id: (image as Reply).id as string,
      createdAt: pickNumber(image as Reply, "createdAt") ?? 0,
    })),
    next,
  };
}

/** Writes the record whole; the fields that did not parse when it was loaded are written as they were stored. */
export async function putTask(task: TaskRecord): Promise<void> {
  await invokeNative("put_task", { task: storedTaskRecord(task) });
}

export async function deleteTask(id: string): Promise<void> {
  await invokeNative("delete_task", { id });
}

/**
 * Deletes the tasks of these ids (at most 500) in one transaction of the store: all of them, or, when it
 * fails, none.
 */
export async function deleteTasks(ids: readonly string[]): Promise<void> {
  await invokeNative("delete_tasks", { ids });
}

/**
 * Lays the change over the stored records of these tasks (at most 500) in one transaction of the store: all
 * of them, or, when it fails, none. A task the store does not have is passed over.
 */
export async function updateTasks(ids: readonly string[], change: Partial<TaskRecord>): Promise<void> {
  await invokeNative("update_tasks", { ids, change });
}

export async function clearTasks(): Promise<void> {
  await invokeNative("clear_tasks", {});
}

/** The stored JSON value of a settings key, or null. */
export async function getSettings(key: string): Promise<unknown> {
  return invokeNative("get_settings", { key });
}

export async function putSettings(key: string, value: unknown): Promise<void> {
  await invokeNative("put_settings", { key, value });
}

export async function clearSettings(): Promise<void> {
  await invokeNative("clear_settings", {});
}

export async function storeImageFromDataUrl(request: StoreImageRequest): Promise<ImageRecord> {
  return readImageRecord(await invokeNative("store_image_from_data_url", { request }));
}

/** The image's record, or undefined when the store has none. */
export async function getImage(id: string): Promise<ImageRecord | undefined> {
  const reply = await invokeNative("get_image", { id });
  return reply === null || reply === undefined ? undefined : readImageRecord(reply);
}

/** Every stored image, in the store's order (newest first). */
export async function getAllImages(): Promise<ImageRecord[]> {
  const reply = await invokeNative<unknown>("get_all_images", {});
  return Array.isArray(reply) ? reply.map(readImageRecord) : [];
}

export async function readImageDataUrl(filePath: string): Promise<string> {
  return invokeNative<string>("read_image_data_url", { filePath });
}

export async function deleteImage(id: string): Promise<void> {
  await invokeNative("delete_image", { id });
}

/** Deletes the images of these ids (at most 500), their rows in one transaction, then their files. */
export async function deleteImages(ids: readonly string[]): Promise<void> {
  await invokeNative("delete_images", { ids });
}

export async function clearImages(): Promise<void> {
  await invokeNative("clear_images", {});
}

export async function getDefaultImageDirectory(): Promise<string> {
  return invokeNative<string>("get_default_image_directory", {});
}

export async function setImageDirectory(directory: string): Promise<void> {
  await invokeNative("set_image_directory", { directory });
}

/** The folder the user chose, or null when the picker was closed without a choice. */
export async function pickImageDirectory(): Promise<string | null> {
  const reply = await invokeNative<unknown>("pick_image_directory", {});
  return typeof reply === "string" ? reply : null;
}

/**
 * Stores an image under its content hash. Only dataUrl, source and directory are sent, so storing the
 * same bytes again answers the same id; the directory may be empty (the host then picks the folder).
 */
export async function storeImage(
  dataUrl: string,
  source: ImageSource | string = "upload",
  directory = "",
): Promise<ImageRecord> {
  return storeImageFromDataUrl({ dataUrl, source, directory });
}

/**
 * Writes a stored image's own file again under its id, as storing the same bytes again would; nothing
 * crosses the bridge but the id. Rejects with "image not found: ..." when the store no longer holds the
 * image's bytes (no row, a missing file, or a file changed since).
 */
export async function storeImageAgain(
  id: string,
  source: ImageSource | string = "upload",
  directory = "",
): Promise<ImageRecord> {
  return readImageRecord(await invokeNative("store_image_again", { id, source, directory }));
}

/**
 * Stores a finished job's image that the host reads itself from the backend service it started, so the
 * bytes never pass through the page. Rejects when `url` is not one of that service's job images (another
 * backend address, say) or the service does not answer it with the image.
 */
export async function storeBackendImage(
  url: string,
  mediaType: string,
  source: ImageSource | string = "generated",
  directory = "",
): Promise<ImageRecord> {
  return readImageRecord(await invokeNative("store_backend_image", { url, mediaType, source, directory }));
}

/**
 * Stores an image from its own bytes (not a data URL), under their content hash like `storeImage`. The bytes
 * travel as a binary bridge payload: a little-endian u32 header length, the header's JSON
 * ({source, directory, mediaType}), then the image.
 */
export async function storeImageBytes(
  bytes: ArrayBuffer,
  mediaType: string,
  source: ImageSource | string = "upload",
  directory = "",
): Promise<ImageRecord> {
  const header = new TextEncoder().encode(JSON.stringify({ source, directory, mediaType }));
  const payload = new Uint8Array(4 + header.length + bytes.byteLength);
  new DataView(payload.buffer).setUint32(0, header.length, true);
  payload.set(header, 4);
  payload.set(new Uint8Array(bytes), 4 + header.length);
  // The bridge sends a typed array as the call's raw bytes.
  return readImageRecord(
    await invokeNative("store_image_bytes", payload as unknown as Record<string, unknown>),
  );
}

const BASE64_DATA_URL = /^data:([^;,]+);base64,/;
const CANONICAL_BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

/** The web view's own Base64 decoder (a picture's text in milliseconds), where it has one. */
const nativeBase64 = Uint8Array as unknown as {
  fromBase64?: (text: string, options: { lastChunkHandling: "strict" }) => Uint8Array<ArrayBuffer>;
};

// Strict Base64 (padded, no stray bits), decoded to the bytes the host decodes from it; null for any other text.
function decodeBase64(payload: string): Uint8Array<ArrayBuffer> | null {
  if (nativeBase64.fromBase64) {
    try {
      return nativeBase64.fromBase64(payload, { lastChunkHandling: "strict" });
    } catch {
      return null;
    }
  }
  if (payload.length % 4 !== 0 || !CANONICAL_BASE64.test(payload)) return null;
  const binary = atob(payload);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** The bytes and media type of a base64 data URL in its plain form (no parameters), else null. */
export function dataUrlBytes(dataUrl: string): { bytes: ArrayBuffer; mediaType: string } | null {
  const header = BASE64_DATA_URL.exec(dataUrl);
  const bytes = header && decodeBase64(dataUrl.slice(header[0].length));
  return header && bytes ? { bytes: bytes.buffer, mediaType: header[1] } : null;
}

/**
 * Stores the image of a data URL as `storeImage` does (same id, same record, same refusals), but sends its
 * decoded bytes, a quarter smaller and never one long JSON text. A data URL the page cannot read as plain
 * Base64 (the page's own always are) is sent as it is, so that the host reads it, or refuses it, by its own
 * rules.
 */
export async function storeDataUrlAsBytes(
  dataUrl: string,
  source: ImageSource | string = "upload",
  directory = "",
): Promise<ImageRecord> {
  const decoded = dataUrlBytes(dataUrl);
  if (!decoded) return storeImage(dataUrl, source, directory);
  return storeImageBytes(decoded.bytes, decoded.mediaType, source, directory);
}

/**
 * The card image of one stored image: its preview URL with the record's size, or undefined when it has no
 * record or no file. The picture itself never crosses the bridge; the web view loads the URL.
 */
export async function loadCardImage(id: string): Promise<CardImageEntry | undefined> {
  const record = await getImage(id);
  if (!record || !record.filePath) return undefined;
  return {
    id,
    thumbnailUrl: imagePreviewUrl(id),
    ...(record.width !== undefined ? { width: record.width } : {}),
    ...(record.height !== undefined ? { height: record.height } : {}),
    thumbnailVersion: THUMBNAIL_VERSION,
  };
}
