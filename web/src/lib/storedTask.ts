// Stored task records and parameters as they enter the page: read once into the shape the views and the
// engine use (lists are lists of image ids, parameters are checked objects), with what was stored kept
// beside it so a record the page did not change is written back exactly as it was stored.

import { isPlainObject } from "../../../shared/plainObject";
import {
  defaultParams,
  GEMINI_ASPECT_RATIOS,
  GEMINI_RESOLUTIONS,
  GEMINI_VARIANTS,
  IMAGE_QUALITIES,
  MODERATIONS,
  OUTPUT_FORMATS,
  type GenerationParams,
  type ParamValue,
  type TaskParams,
  type TaskRecord,
} from "./records";
import { TextShare, ValueShare } from "./sharedValues";

type Loose = Record<string, unknown>;

// What many stored tasks hold alike is held once: a history read at start-up is mostly the same provider,
// model, status and parameters, and every record parsed from the host's text would otherwise carry its own
// copies. Parsed records are never changed in place (a change makes a new record), so sharing is unseen.
const sharedTexts = new TextShare();
const sharedParams = new ValueShare<TaskParams>();
const NO_IMAGE_IDS: string[] = Object.freeze([]) as unknown as string[];
/** The fields whose texts repeat from task to task. */
const REPEATED_TEXTS = [
  "apiProvider",
  "apiProviderType",
  "apiProfileId",
  "apiProfileName",
  "apiModel",
  "status",
  "error",
] as const;

function shareParams(params: TaskParams): TaskParams {
  let key: string | undefined;
  try {
    key = JSON.stringify(params);
  } catch {
    key = undefined;
  }
  // Frozen (its own fields), so a change made in place by mistake fails where it is made instead of changing
  // other tasks.
  return key === undefined ? params : sharedParams.share(key, Object.freeze(params));
}

const KNOWN_PARAMS = [
  "size",
  "quality",
  "output_format",
  "output_compression",
  "moderation",
  "n",
  "geminiVariant",
  "geminiAspectRatio",
  "geminiResolution",
] as const;

function isParamValue(value: unknown): value is ParamValue {
  return value === null || ["string", "number", "boolean"].includes(typeof value);
}

/** The parameters and whether every known field held a value that can be shown. */
function readParams(stored: Loose): { params: TaskParams; exact: boolean } {
  const params: TaskParams = { ...stored };
  let exact = true;
  for (const key of KNOWN_PARAMS) {
    if (key in stored && !isParamValue(stored[key])) {
      delete params[key];
      exact = false;
    }
  }
  return { params, exact };
}

/**
 * Stored parameters as a checked object: the known fields that hold a value that can be shown and every
 * other field as stored; anything that is not an object gives no parameters.
 */
export function parseTaskParams(value: unknown): TaskParams {
  return isPlainObject(value) ? readParams(value).params : {};
}

function oneOf<T extends string>(choices: readonly T[], value: unknown, fallback: T): T {
  return choices.find((choice) => choice === value) ?? fallback;
}

function isCount(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/**
 * The composer's parameters from stored ones: each known field the composer can hold is taken, every
 * other known field is the default; fields the composer does not know are kept.
 */
export function generationParamsOf(params: TaskParams): GenerationParams {
  const defaults = defaultParams();
  return {
    ...params,
    size: typeof params.size === "string" ? params.size : defaults.size,
    quality: oneOf(IMAGE_QUALITIES, params.quality, defaults.quality),
    output_format: oneOf(OUTPUT_FORMATS, params.output_format, defaults.output_format),
    output_compression: isCount(params.output_compression)
      ? params.output_compression
      : defaults.output_compression,
    moderation: oneOf(MODERATIONS, params.moderation, defaults.moderation),
    n: isCount(params.n) ? params.n : defaults.n,
    geminiVariant: oneOf(GEMINI_VARIANTS, params.geminiVariant, defaults.geminiVariant),
    geminiAspectRatio: oneOf(GEMINI_ASPECT_RATIOS, params.geminiAspectRatio, defaults.geminiAspectRatio),
    geminiResolution: oneOf(GEMINI_RESOLUTIONS, params.geminiResolution, defaults.geminiResolution),
  };
}

function isImageId(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

/**
 * Reads one stored task record. A row that is not an object with a text id cannot be shown or used: the
 * answer is null (the row stays in the native store untouched). Otherwise every field keeps its stored
 * value except those the page reads in a known shape, which are parsed: the prompt and the model (text, else
 * empty), the mask ids (an image id, else null), the image lists (their image ids, else empty), the raw image
 * URLs (their texts), the raw response (text, else none), the parameters (checked, see parseTaskParams), the
 * reported parameters (checked objects, else none) and the revised prompts (texts). Where a parsed value is
 * not what was stored, the stored value is kept in storedFields.
 */
export function parseStoredTask(value: unknown): TaskRecord | null {
  if (!isPlainObject(value) || typeof value.id !== "string") return null;
  const record: Loose = { ...value };
  const storedFields: Loose = {};
  // Sets the parsed value; when it is not the stored one, the stored value (undefined when absent) is kept.
  // A stored field that parses to none stays in its place as undefined, so the record is written back in
  // the stored field order.
  const parsed = (key: string, shown: unknown, exact: boolean) => {
    if (!exact) storedFields[key] = value[key];
    if (shown === undefined && !(key in value)) delete record[key];
    else record[key] = shown;
  };
  const text = (key: string, fallback: string | undefined) => {
    const stored = value[key];
    parsed(
      key,
      typeof stored === "string" ? stored : fallback,
      typeof stored === "string" || !(key in value),
    );
  };
  const required = (key: string, shown: unknown, exact: boolean) => parsed(key, shown, exact && key in value);
  const list = (key: string, keep: (entry: unknown) => boolean, optional: boolean) => {
    const stored = value[key];
    if (Array.isArray(stored)) {
      const kept = stored.filter(keep);
      const entries = kept.length === 0 ? NO_IMAGE_IDS : kept;
      parsed(key, entries, entries.length === stored.length);
    } else if (optional) {
      parsed(key, undefined, !(key in value));
    } else {
      required(key, [], false);
    }
  };
  const imageId = (key: string) => {
    const stored = value[key];
    required(key, isImageId(stored) ? stored : null, isImageId(stored) || stored === null);
  };

  const prompt = value.prompt;
  required("prompt", typeof prompt === "string" ? prompt : "", typeof prompt === "string");
  const model = value.apiModel;
  required("apiModel", typeof model === "string" ? model : "", typeof model === "string");
  imageId("maskTargetImageId");
  imageId("maskImageId");
  list("inputImageIds", isImageId, false);
  list("outputImages", isImageId, false);
  list("rawImageUrls", (entry) => typeof entry === "string", true);
  text("rawResponsePayload", undefined);
  text("missingImagesReason", undefined);

  if (isPlainObject(value.params)) {
    const read = readParams(value.params);
    parsed("params", shareParams(read.params), read.exact);
  } else {
    required("params", {}, false);
  }
  if (isPlainObject(value.actualParams)) {
    const read = readParams(value.actualParams);
    parsed("actualParams", shareParams(read.params), read.exact);
  } else {
    parsed("actualParams", undefined, !("actualParams" in value));
  }
  const byImage = value.actualParamsByImage;
  if (isPlainObject(byImage)) {
    const shown: Record<string, TaskParams> = {};
    let exact = true;
    for (const [id, entry] of Object.entries(byImage)) {
      if (!isPlainObject(entry)) {
        exact = false;
        continue;
      }
      const read = readParams(entry);
      shown[id] = shareParams(read.params);
      exact &&= read.exact;
    }
    parsed("actualParamsByImage", shown, exact);
  } else {
    parsed("actualParamsByImage", undefined, !("actualParamsByImage" in value));
  }
  const revised = value.revisedPromptByImage;
  if (isPlainObject(revised)) {
    const shown = Object.fromEntries(
      Object.entries(revised).filter(([, entry]) => typeof entry === "string"),
    );
    parsed("revisedPromptByImage", shown, Object.keys(shown).length === Object.keys(revised).length);
  } else {
    parsed("revisedPromptByImage", undefined, !("revisedPromptByImage" in value));
  }

  for (const key of REPEATED_TEXTS) {
    const text = record[key];
    if (typeof text === "string") record[key] = sharedTexts.share(text);
  }

  if (Object.keys(storedFields).length > 0) record.storedFields = storedFields;
  else delete record.storedFields;
  return record as unknown as TaskRecord;
}

/** The stored rows that are task records, parsed; rows that are not (see parseStoredTask) are left out. */
export function parseStoredTasks(rows: unknown): TaskRecord[] {
  const tasks: TaskRecord[] = [];
  for (const row of Array.isArray(rows) ? rows : []) {
    const task = parseStoredTask(row);
    if (task) tasks.push(task);
  }
  return tasks;
}

/** The record as it is written to the native store: the fields that did not parse as they were stored. */
export function storedTaskRecord(task: TaskRecord): Loose {
  const { storedFields, ...record } = task;
  const stored: Loose = { ...record };
  for (const [key, value] of Object.entries(storedFields ?? {})) {
    if (value === undefined) delete stored[key];
    else stored[key] = value;
  }
  return stored;
}

/** The task with the change laid over it; a changed field is written as changed, no longer as stored. */
export function withTaskChange(task: TaskRecord, change: Partial<TaskRecord>): TaskRecord {
  const next: TaskRecord = { ...task, ...change };
  if (task.storedFields === undefined) return next;
  const storedFields: Loose = { ...task.storedFields };
  for (const key of Object.keys(change)) delete storedFields[key];
  if (Object.keys(storedFields).length > 0) next.storedFields = storedFields;
  else delete next.storedFields;
  return next;
}
