// Two in-memory image caches with least-recently-used eviction: full images (viewers, editors, requests) and the
// images shown on task cards. Card images load in idle time through a small queue, a few per batch, so the native
// side never reads more than four card images at once.

export const FULL_IMAGE_CAPACITY = 8;
export const CARD_IMAGE_CAPACITY = 80;
export const THUMBNAIL_VERSION = 2;
const BATCH_SIZE = 4;
const IDLE_TIMEOUT_MS = 2000;
const FALLBACK_DELAY_MS = 250;

/** A card image: the whole stored image as a data URL, with the stored size when known. */
export interface ThumbnailEntry {
  dataUrl: string;
  width?: number;
  height?: number;
  thumbnailVersion: number;
}

/** What a card-image listener receives. */
export interface CardImage {
  dataUrl: string;
  width?: number;
  height?: number;
}

export type CardImageListener = (image: CardImage) => void;

interface StoredImageInfo {
  filePath?: string;
  width?: number;
  height?: number;
}

interface CardImageRead {
  thumbnailDataUrl?: string;
  width?: number;
  height?: number;
  thumbnailVersion?: number;
}

/** The reads the caches make: the native store client the page installs at start, replaceable in tests. */
export interface ImageCacheSource {
  getImage(id: string): Promise<StoredImageInfo | null | undefined>;
  readImageDataUrl(filePath: string): Promise<string>;
  loadCardImage(id: string): Promise<CardImageRead | null | undefined>;
  readStoredThumbnail(id: string): Promise<CardImageRead | null | undefined>;
}

const noSource: ImageCacheSource = {
  getImage: () => Promise.reject(new Error("no image source installed")),
  readImageDataUrl: () => Promise.reject(new Error("no image source installed")),
  loadCardImage: () => Promise.reject(new Error("no image source installed")),
  readStoredThumbnail: () => Promise.reject(new Error("no image source installed")),
};

let installedSource: ImageCacheSource = noSource;
let source: ImageCacheSource = noSource;

/** Sets the reads the caches make from now on, and the ones `setImageCacheSource(null)` goes back to. */
export function installImageCacheSource(reads: ImageCacheSource): void {
  installedSource = reads;
  source = reads;
}

/** Replaces the reads of the caches (null restores the installed ones). */
export function setImageCacheSource(next: ImageCacheSource | null): void {
  source = next ?? installedSource;
}

// A Map keeps insertion order: the first key is the least recently used.
const fullImages = new Map<string, string>();
const cardImages = new Map<string, ThumbnailEntry>();
const cardQueue: string[] = [];
const cardLoadsInFlight = new Set<string>();
const cardListeners = new Map<string, Set<CardImageListener>>();
let batchScheduled = false;
// A batch reading its candidates' sizes counts as busy, so a second batch cannot pick the same candidates.
let batchReadingSizes = false;

function touch<V>(map: Map<string, V>, id: string, value: V, capacity: number): void {
  map.delete(id);
  map.set(id, value);
  while (map.size > capacity) map.delete(map.keys().next().value as string);
}

export function getCachedFullImage(id: string): string | null {
  const dataUrl = fullImages.get(id);
  if (dataUrl === undefined) return null;
  touch(fullImages, id, dataUrl, FULL_IMAGE_CAPACITY);
  return dataUrl;
}

export function rememberFullImage(id: string, dataUrl: string): void {
  touch(fullImages, id, dataUrl, FULL_IMAGE_CAPACITY);
}

export function forgetFullImage(id: string): void {
  fullImages.delete(id);
}

/** The image as a data URL, read through the native store when not cached; null when it has no record or file. */
export async function loadFullImage(id: string): Promise<string | null> {
  const cached = getCachedFullImage(id);
  if (cached !== null) return cached;
  const record = await source.getImage(id);
  if (!record || !record.filePath) return null;
  const dataUrl = await source.readImageDataUrl(record.filePath);
  rememberFullImage(id, dataUrl);
  return dataUrl;
}

function validCardEntry(id: string): ThumbnailEntry | null {
  const entry = cardImages.get(id);
  if (!entry) return null;
  if (entry.thumbnailVersion !== THUMBNAIL_VERSION) {
    cardImages.delete(id);
    return null;
  }
  return entry;
}

function rememberCardImage(id: string, entry: ThumbnailEntry): boolean {
  if (entry.thumbnailVersion !== THUMBNAIL_VERSION || !entry.dataUrl) return false;
  touch(cardImages, id, entry, CARD_IMAGE_CAPACITY);
  return true;
}

function toEntry(read: CardImageRead | null | undefined): ThumbnailEntry | null {
  if (!read || typeof read.thumbnailDataUrl !== "string" || read.thumbnailDataUrl === "") return null;
  return {
    dataUrl: read.thumbnailDataUrl,
    ...(read.width !== undefined ? { width: read.width } : {}),
    ...(read.height !== undefined ? { height: read.height } : {}),
    thumbnailVersion: read.thumbnailVersion ?? THUMBNAIL_VERSION,
  };
}

/**
 * Puts an image the page has just stored into the card-image cache and hands it to the cards waiting for it,
 * so that its card shows it without reading it back through the native store.
 */
export function rememberStoredCardImage(id: string, image: CardImage): void {
  const entry: ThumbnailEntry = {
    dataUrl: image.dataUrl,
    ...(image.width !== undefined ? { width: image.width } : {}),
    ...(image.height !== undefined ? { height: image.height } : {}),
    thumbnailVersion: THUMBNAIL_VERSION,
  };
  if (!rememberCardImage(id, entry)) return;
  const at = cardQueue.indexOf(id);
  if (at >= 0) cardQueue.splice(at, 1);
  notifyCardListeners(id, { dataUrl: entry.dataUrl, width: entry.width, height: entry.height });
}

function notifyCardListeners(id: string, image: CardImage): void {
  for (const listener of [...(cardListeners.get(id) ?? [])]) {
    try {
      listener(image);
    } catch {
      // One card's failure must not keep the image from the others.
    }
  }
}

export function forgetCardImage(id: string): void {
  cardImages.delete(id);
}

/** Drops an image from both caches (after it was deleted). */
export function forgetImage(id: string): void {
  forgetFullImage(id);
  forgetCardImage(id);
}

/** Empties both caches and the card-image queue (after clearing tasks and images). */
export function clearImageCaches(): void {
  fullImages.clear();
  cardImages.clear();
  cardQueue.length = 0;
}

export function subscribeCardImage(id: string, listener: CardImageListener): () => void {
  let listeners = cardListeners.get(id);
  if (!listeners) {
    listeners = new Set();
    cardListeners.set(id, listeners);
  }
  listeners.add(listener);
  return () => {
    const current = cardListeners.get(id);
    if (!current) return;
    current.delete(listener);
    if (current.size === 0) cardListeners.delete(id);
  };
}

/** The cached card image, or null after queueing its load (it then arrives through the listeners). */
export async function requestCardImage(id: string): Promise<ThumbnailEntry | null> {
  const cached = validCardEntry(id);
  if (cached) {
    touch(cardImages, id, cached, CARD_IMAGE_CAPACITY);
    return cached;
  }
  try {
    const stored = toEntry(await source.readStoredThumbnail(id));
    if (stored && rememberCardImage(id, stored)) return stored;
  } catch {
    // No stored thumbnail: read the image itself.
  }
  queueCardImages([id]);
  return null;
}

export function queueCardImages(ids: readonly string[]): void {
  for (const id of ids) {
    if (validCardEntry(id) || cardLoadsInFlight.has(id) || cardQueue.includes(id)) continue;
    cardQueue.push(id);
  }
  scheduleBatch();
}

function scheduleBatch(): void {
  if (batchScheduled || cardQueue.length === 0) return;
  batchScheduled = true;
  const run = () => {
    batchScheduled = false;
    void runBatch();
  };
  if (typeof window !== "undefined" && typeof window.requestIdleCallback === "function") {
    window.requestIdleCallback(run, { timeout: IDLE_TIMEOUT_MS });
  } else {
    setTimeout(run, FALLBACK_DELAY_MS);
  }
}

type SizedImageInfo = StoredImageInfo & { width: number; height: number };

function hasSize(info: StoredImageInfo | null | undefined): info is SizedImageInfo {
  if (!info) return false;
  return typeof info.width === "number" && info.width > 0 && typeof info.height === "number" && info.height > 0;
}

/** How many candidates to load now: fewer when the pictures are large, one when any size is unknown. */
function loadsForSizes(infos: readonly (StoredImageInfo | null | undefined)[]): number {
  if (!infos.every(hasSize)) return 1;
  const megapixels = Math.max(...(infos as SizedImageInfo[]).map((info) => (info.width * info.height) / 1_000_000));
  if (megapixels >= 8) return 1;
  if (megapixels >= 4) return 2;
  if (megapixels >= 2) return 3;
  return 4;
}

async function runBatch(): Promise<void> {
  // The end of the last load in flight schedules the next batch.
  if (cardLoadsInFlight.size > 0 || batchReadingSizes) return;
  const candidates = cardQueue.slice(0, BATCH_SIZE);
  if (candidates.length === 0) return;
  let infos: (StoredImageInfo | null | undefined)[];
  batchReadingSizes = true;
  try {
    infos = await Promise.all(candidates.map((id) => source.getImage(id)));
  } catch {
    // The ids stay queued until the next request schedules a batch.
    return;
  } finally {
    batchReadingSizes = false;
  }
  const chosen = candidates.slice(0, loadsForSizes(infos));
  for (const id of chosen) {
    const at = cardQueue.indexOf(id);
    if (at >= 0) cardQueue.splice(at, 1);
  }
  for (const id of chosen) void loadOneCardImage(id);
  if (cardQueue.length > 0) scheduleBatch();
}

async function loadOneCardImage(id: string): Promise<void> {
  cardLoadsInFlight.add(id);
  try {
    if (validCardEntry(id)) return;
    const entry = toEntry(await source.loadCardImage(id));
    if (entry && rememberCardImage(id, entry)) {
      notifyCardListeners(id, { dataUrl: entry.dataUrl, width: entry.width, height: entry.height });
    }
  } catch {
    // A failed load leaves the card without an image; it can be requested again.
  } finally {
    cardLoadsInFlight.delete(id);
    scheduleBatch();
  }
}

export const ImageCache = {
  getCachedFullImage,
  rememberFullImage,
  forgetFullImage,
  loadFullImage,
  requestCardImage,
  subscribeCardImage,
  queueCardImages,
  forgetCardImage,
  rememberStoredCardImage,
  forgetImage,
  clearImageCaches,
};
