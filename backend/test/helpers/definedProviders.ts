// Fake providers that accept exactly what the providers' published API
// definitions allow and refuse the rest the way the services do: the OpenAI
// images API (CreateImageRequest as JSON, CreateImageEditRequest as multipart,
// answered with ImagesResponse or Error) and Gemini's v1beta generateContent
// (GenerateContentRequest, GenerationConfig, Content, Part, Blob; answered with
// GenerateContentResponse or Google's error body). The fields below are stated
// here from those definitions; the service's own code is not consulted.
import {
  geminiError,
  geminiReply,
  openAiError,
  openAiImages,
  PNG_BASE64,
  startFake,
  type FakeProvider,
  type RecordedRequest,
  type Reply,
} from "./fakeProvider.ts";

/** A field's rule: its JSON type, or the values of its enum. */
type Rule = "string" | "integer" | "boolean" | "file" | readonly string[];

const QUALITY = ["standard", "hd", "low", "medium", "high", "auto"] as const;
const OUTPUT_FORMAT = ["png", "jpeg", "webp"] as const;
const BACKGROUND = ["transparent", "opaque", "auto"] as const;
const RESPONSE_FORMAT = ["url", "b64_json"] as const;

/** CreateImageRequest: the JSON body of POST /images/generations. */
export const CREATE_IMAGE_FIELDS: Readonly<Record<string, Rule>> = {
  prompt: "string",
  model: "string",
  n: "integer",
  quality: QUALITY,
  response_format: RESPONSE_FORMAT,
  output_format: OUTPUT_FORMAT,
  output_compression: "integer",
  stream: "boolean",
  partial_images: "integer",
  size: "string",
  moderation: ["low", "auto"],
  background: BACKGROUND,
  style: ["vivid", "natural"],
  user: "string",
};

/** CreateImageEditRequest: the multipart body of POST /images/edits. It has no moderation. */
export const CREATE_IMAGE_EDIT_FIELDS: Readonly<Record<string, Rule>> = {
  image: "file",
  prompt: "string",
  mask: "file",
  background: BACKGROUND,
  model: "string",
  n: "integer",
  size: "string",
  response_format: RESPONSE_FORMAT,
  output_format: OUTPUT_FORMAT,
  output_compression: "integer",
  user: "string",
  input_fidelity: ["high", "low"],
  stream: "boolean",
  partial_images: "integer",
  quality: ["standard", "low", "medium", "high", "auto"],
};

/** "each image should be a png, webp, or jpg file"; the mask "must be a valid PNG file". */
const EDIT_IMAGE_TYPES = new Set(["image/png", "image/jpeg", "image/webp"]);

/** The kind the bytes are, by their signature (the services look at the bytes, not the part's label). */
export function bytesKind(bytes: Buffer): string {
  if (bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])))
    return "image/png";
  if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return "image/jpeg";
  if (bytes.toString("latin1", 0, 4) === "RIFF" && bytes.toString("latin1", 8, 12) === "WEBP")
    return "image/webp";
  if (/^GIF8[79]a/.test(bytes.toString("latin1", 0, 6))) return "image/gif";
  return "application/octet-stream";
}

function ruleBreak(name: string, value: unknown, rule: Rule): string | undefined {
  if (Array.isArray(rule)) {
    return rule.includes(value as string)
      ? undefined
      : `Invalid value: '${String(value)}'. Supported values are: ${rule.map((v) => `'${v}'`).join(", ")}.`;
  }
  const ok =
    rule === "string"
      ? typeof value === "string"
      : rule === "integer"
        ? Number.isInteger(typeof value === "string" ? Number(value) : value)
        : rule === "boolean"
          ? typeof value === "boolean" || value === "true" || value === "false"
          : true;
  return ok ? undefined : `Invalid type for '${name}': expected ${rule}.`;
}

function checkGeneration(json: Record<string, unknown>): Reply | undefined {
  for (const [name, value] of Object.entries(json)) {
    const rule = CREATE_IMAGE_FIELDS[name];
    if (rule === undefined) return openAiError(400, `Unknown parameter: '${name}'.`);
    const broken = ruleBreak(name, value, rule);
    if (broken !== undefined) return openAiError(400, broken);
  }
  if (typeof json.prompt !== "string" || json.prompt === "")
    return openAiError(400, "Missing required parameter: 'prompt'.");
  const n = json.n === undefined ? 1 : Number(json.n);
  if (n < 1 || n > 10)
    return openAiError(
      400,
      `Invalid 'n': integer above maximum value. Expected a value <= 10, but got ${n} instead.`,
    );
  return undefined;
}

function checkEdit(request: RecordedRequest): Reply | undefined {
  const form = request.form ?? [];
  for (const entry of form) {
    // The array `image` goes as repeated "image[]" parts (or "image" for one).
    const name = entry.name === "image[]" ? "image" : entry.name;
    const rule = CREATE_IMAGE_EDIT_FIELDS[name];
    if (rule === undefined) return openAiError(400, `Unknown parameter: '${entry.name}'.`);
    if (rule === "file") {
      if (entry.bytes === undefined) return openAiError(400, `Invalid type for '${name}': expected a file.`);
      const kind = bytesKind(entry.bytes);
      const allowed = name === "mask" ? kind === "image/png" : EDIT_IMAGE_TYPES.has(kind);
      if (
        !allowed ||
        (entry.type !== undefined && entry.type !== kind && entry.type !== "application/octet-stream")
      ) {
        return openAiError(
          400,
          `Invalid file '${name}': unsupported mimetype ('${entry.type ?? kind}'). Supported file formats are 'image/jpeg', 'image/png', and 'image/webp'.`,
        );
      }
      continue;
    }
    if (entry.text === undefined)
      return openAiError(400, `Invalid type for '${name}': expected ${String(rule)}.`);
    const broken = ruleBreak(name, entry.text, rule);
    if (broken !== undefined) return openAiError(400, broken);
  }
  const images = form.filter((entry) => entry.name === "image" || entry.name === "image[]");
  if (images.length === 0) return openAiError(400, "Missing required parameter: 'image'.");
  if (images.length > 16)
    return openAiError(400, "Invalid 'image': array too long. Expected at most 16 items.");
  if (!form.some((entry) => entry.name === "prompt" && entry.text !== "" && entry.text !== undefined))
    return openAiError(400, "Missing required parameter: 'prompt'.");
  return undefined;
}

export interface DefinedOptions {
  port?: number;
  /** Serve HTTPS with this key and certificate. */
  tls?: { key: string | Buffer; cert: string | Buffer };
}

export interface DefinedOpenAiOptions extends DefinedOptions {
  /** Where the API lives under the fake's root ("/v1" as at api.openai.com). */
  prefix?: string;
}

/** The OpenAI images API under `prefix`, bearer key. */
export function startDefinedOpenAi(
  apiKey: string,
  options: DefinedOpenAiOptions = {},
): Promise<FakeProvider> {
  const prefix = options.prefix ?? "/v1";
  return startFake(
    (request) => {
      const endpoint = request.path.startsWith(prefix) ? request.path.slice(prefix.length) : "";
      if (request.method !== "POST" || !["/images/generations", "/images/edits"].includes(endpoint)) {
        return openAiError(404, `Invalid URL (${request.method} ${request.path})`);
      }
      if (request.headers.authorization !== `Bearer ${apiKey}`) {
        return openAiError(401, "Incorrect API key provided.");
      }
      if (endpoint === "/images/generations") {
        if (typeof request.json !== "object" || request.json === null || "unparsable" in request.json)
          return openAiError(400, "We could not parse the JSON body of your request.");
        return checkGeneration(request.json);
      }
      if (request.form === undefined)
        return openAiError(400, "The edits endpoint expects multipart/form-data.");
      return checkEdit(request);
    },
    (request) => {
      const n = Number(request.json?.n ?? request.form?.find((entry) => entry.name === "n")?.text ?? 1);
      return openAiImages(n);
    },
    options.port,
    options.tls,
  );
}

/** GenerateContentRequest's members (JSON names). */
const REQUEST_MEMBERS = new Set([
  "model",
  "systemInstruction",
  "contents",
  "tools",
  "toolConfig",
  "safetySettings",
  "generationConfig",
  "cachedContent",
]);
/** GenerationConfig's members. */
const GENERATION_CONFIG_MEMBERS = new Set([
  "candidateCount",
  "stopSequences",
  "maxOutputTokens",
  "temperature",
  "topP",
  "topK",
  "seed",
  "responseMimeType",
  "responseSchema",
  "responseJsonSchema",
  "responseJsonSchemaOrdered",
  "presencePenalty",
  "frequencyPenalty",
  "responseLogprobs",
  "logprobs",
  "enableEnhancedCivicAnswers",
  "responseModalities",
  "speechConfig",
  "thinkingConfig",
  "imageConfig",
  "mediaResolution",
]);
/**
 * ImageConfig's members: aspect_ratio in the published proto; image_size is
 * the image models' resolution ("1K", "2K", "4K"), documented for them but not
 * yet in that proto.
 */
const IMAGE_CONFIG_MEMBERS = new Set(["aspectRatio", "imageSize"]);
const MODALITIES = new Set(["MODALITY_UNSPECIFIED", "TEXT", "IMAGE", "AUDIO"]);
/** Part's members (the data oneof and its companions). */
const PART_MEMBERS = new Set([
  "text",
  "inlineData",
  "functionCall",
  "functionResponse",
  "fileData",
  "executableCode",
  "codeExecutionResult",
  "videoMetadata",
  "thought",
  "thoughtSignature",
  "partMetadata",
]);
/** Image kinds generateContent takes inline. */
const GEMINI_IMAGE_TYPES = new Set(["image/png", "image/jpeg", "image/webp", "image/heic", "image/heif"]);

const unknownName = (name: string, where: string) =>
  geminiError(400, `Invalid JSON payload received. Unknown name "${name}" at '${where}': Cannot find field.`);

function unknownMember(value: unknown, members: Set<string>): string | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  return Object.keys(value).find((key) => !members.has(key));
}

function checkGenerateContent(json: RecordedRequest["json"]): Reply | undefined {
  if (typeof json !== "object" || json === null || "unparsable" in json)
    return geminiError(400, "Invalid JSON payload received.");
  const extra = unknownMember(json, REQUEST_MEMBERS);
  if (extra !== undefined) return unknownName(extra, "");
  if (!Array.isArray(json.contents) || json.contents.length === 0)
    return geminiError(400, "* GenerateContentRequest.contents: contents is not specified");
  for (const [c, content] of json.contents.entries()) {
    const contentExtra = unknownMember(content, new Set(["parts", "role"]));
    if (contentExtra !== undefined) return unknownName(contentExtra, `contents[${c}]`);
    for (const [p, part] of (content.parts ?? []).entries()) {
      const partExtra = unknownMember(part, PART_MEMBERS);
      if (partExtra !== undefined) return unknownName(partExtra, `contents[${c}].parts[${p}]`);
      const blob = part.inlineData;
      if (blob === undefined) continue;
      const blobExtra = unknownMember(blob, new Set(["mimeType", "data"]));
      if (blobExtra !== undefined) return unknownName(blobExtra, `contents[${c}].parts[${p}].inline_data`);
      const bytes = Buffer.from(String(blob.data ?? ""), "base64");
      if (!GEMINI_IMAGE_TYPES.has(blob.mimeType) || bytesKind(bytes) !== blob.mimeType) {
        return geminiError(400, `Unsupported MIME type: ${blob.mimeType}`);
      }
    }
  }
  const config = json.generationConfig;
  const configExtra = unknownMember(config, GENERATION_CONFIG_MEMBERS);
  if (configExtra !== undefined) return unknownName(configExtra, "generation_config");
  for (const modality of config?.responseModalities ?? []) {
    if (!MODALITIES.has(modality))
      return geminiError(400, `Invalid value at 'generation_config.response_modalities' ("${modality}")`);
  }
  const imageExtra = unknownMember(config?.imageConfig, IMAGE_CONFIG_MEMBERS);
  if (imageExtra !== undefined) return unknownName(imageExtra, "generation_config.image_config");
  return undefined;
}

/** generateContent at /v1beta/models/{model}:generateContent, key in x-goog-api-key. */
export function startDefinedGemini(apiKey: string, options: DefinedOptions = {}): Promise<FakeProvider> {
  return startFake(
    (request) => {
      const match = /^\/v1beta\/models\/([^/:]+):generateContent$/.exec(request.path);
      if (request.method !== "POST" || match === null)
        return geminiError(404, `Method not found: ${request.method} ${request.path}`, "NOT_FOUND");
      if (request.headers["x-goog-api-key"] !== apiKey) {
        return geminiError(400, "API key not valid. Please pass a valid API key.");
      }
      return checkGenerateContent(request.json);
    },
    () => geminiReply([{ text: "Here it is." }, { inlineData: { mimeType: "image/png", data: PNG_BASE64 } }]),
    options.port,
    options.tls,
  );
}
