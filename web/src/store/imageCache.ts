// Two in-memory image caches with least-recently-used eviction: full images as data URLs (viewers, editors,
// requests) and the images shown on task cards, which are small previews the host serves by URL. A card image is
// asked for when its card enters the document and loses its place in line when the card leaves before its turn,
// so the reads follow what is on screen; a few run at a time.

import { THUMBNAIL_VERSION } from "../lib/cardImage";
import { KeyedListeners, keepRecent } from "../lib/keyedMaps";

export const FULL_IMAGE_CAPACITY = 8;
export const CARD_IMAGE_CAPACITY = 80;
/** Card-image reads running at once. */
export const CARD_LOADS_AT_ONCE = 4;

/** A card image: the URL of the stored image's preview, with the stored size when known. */
export interface ThumbnailEntry {
  url: string;
  width?: number;
  height?: number;
  thumbnailVersion: number;
}

/** What a card-image listener receives. */
export interface CardImage {
  url: string;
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
  thumbnailUrl?: string;
  width?: number;
  height?: number;
  thumbnailVersion?: number;
}

/** The reads the caches make: the native store client the page installs at start, replaceable in tests. */
export interface ImageCacheSource {
  getImage(id: string): Promise<StoredImageInfo | null | undefined>;
  /** The picture of the stored image `id` (when given), whose file is at `filePath`, as a data URL. */
  readImageDataUrl(filePath: string, id?: string): Promise<string>;
  loadCardImage(id: string): Promise<CardImageRead | null | undefined>;
}

const noSource: ImageCacheSource = {
  getImage: () => Promise.reject(new Error("no image source installed")),
  readImageDataUrl: () => Promise.reject(new Error("no image source installed")),
  loadCardImage: () => Promise.reject(new Error("no image source installed")),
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
// Ids waiting for a read, oldest first; `forCard` ones are dropped at their turn when no card listens any more.
const cardQueue: { id: string; forCard: boolean }[] = [];
const cardLoadsInFlight = new Set<string>();
const cardListeners = new KeyedListeners<CardImageListener>();

export function getCachedFullImage(id: string): string | null {
  const dataUrl = fullImages.get(id);
  if (dataUrl === undefined) return null;
  keepRecent(fullImages, id, dataUrl, FULL_IMAGE_CAPACITY);
  return dataUrl;
}

export function rememberFullImage(id: string, dataUrl: string): void {
  keepRecent(fullImages, id, dataUrl, FULL_IMAGE_CAPACITY);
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
  const dataUrl = await source.readImageDataUrl(record.filePath, id);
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
  if (entry.thumbnailVersion !== THUMBNAIL_VERSION || !entry.url) return false;
  keepRecent(cardImages, id, entry, CARD_IMAGE_CAPACITY);
  return true;
}

function toEntry(read: CardImageRead | null | undefined): ThumbnailEntry | null {
  if (!read || typeof read.thumbnailUrl !== "string" || read.thumbnailUrl === "") return null;
  return {
    url: read.thumbnailUrl,
    ...(read.width !== undefined ? { width: read.width } : {}),
    ...(read.height !== undefined ? { height: read.height } : {}),
    thumbnailVersion: read.thumbnailVersion ?? THUMBNAIL_VERSION,
  };
}

/** The card image already in the cache, without asking for one; null when there is none. */
export function cachedCardImage(id: string): CardImage | null {
  const entry = validCardEntry(id);
  if (!entry) return null;
  return {
    url: entry.url,
    ...(entry.width !== undefined ? { width: entry.width } : {}),
    ...(entry.height !== undefined ? { height: entry.height } : {}),
  };
}

/**
 * Puts an image the page has just stored into the card-image cache and hands it to the cards waiting for it,
 * so that its card shows it without reading it back through the native store.
 */
export function rememberStoredCardImage(id: string, image: CardImage): void {
  const entry: ThumbnailEntry = {
    url: image.url,
    ...(image.width !== undefined ? { width: image.width } : {}),
    ...(image.height !== undefined ? { height: image.height } : {}),
    thumbnailVersion: THUMBNAIL_VERSION,
  };
  if (!rememberCardImage(id, entry)) return;
  const at = cardQueue.findIndex((item) => item.id === id);
  if (at >= 0) cardQueue.splice(at, 1);
  notifyCardListeners(id, { url: entry.url, width: entry.width, height: entry.height });
}

function notifyCardListeners(id: string, image: CardImage): void {
  for (const listener of cardListeners.of(id)) {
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
  return cardListeners.add(id, listener);
}

/**
 * The cached card image, or null after queueing its read (it then arrives through the listeners). A card
 * subscribes first; when it goes away before the read's turn the read is dropped.
 */
export async function requestCardImage(id: string): Promise<ThumbnailEntry | null> {
  const cached = validCardEntry(id);
  if (cached) {
    keepRecent(cardImages, id, cached, CARD_IMAGE_CAPACITY);
    return cached;
  }
  enqueue(id, true);
  pump();
  return null;
}

/** Queues reads of card images that no card may be showing yet (they are read in their turn all the same). */
export function queueCardImages(ids: readonly string[]): void {
  for (const id of ids) enqueue(id, false);
  pump();
}

function enqueue(id: string, forCard: boolean): void {
  if (validCardEntry(id) || cardLoadsInFlight.has(id)) return;
  const queued = cardQueue.find((item) => item.id === id);
  if (queued) {
    if (!forCard) queued.forCard = false;
    return;
  }
  cardQueue.push({ id, forCard });
}

function pump(): void {
  while (cardLoadsInFlight.size < CARD_LOADS_AT_ONCE && cardQueue.length > 0) {
    const { id, forCard } = cardQueue.shift()!;
    if (forCard && !cardListeners.has(id)) continue;
    if (validCardEntry(id) || cardLoadsInFlight.has(id)) continue;
    void loadOneCardImage(id);
  }
}

async function loadOneCardImage(id: string): Promise<void> {
  cardLoadsInFlight.add(id);
  try {
    const entry = toEntry(await source.loadCardImage(id));
    if (entry && rememberCardImage(id, entry)) {
      notifyCardListeners(id, { url: entry.url, width: entry.width, height: entry.height });
    }
  } catch {
    // A failed read leaves the card without an image; it can be asked for again.
  } finally {
    cardLoadsInFlight.delete(id);
    pump();
  }
}
