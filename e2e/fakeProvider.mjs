// Fake image providers on loopback, for the backend's tests and the end-to-end tests alike (plain
// JavaScript, so that the system's Node loads it as well as the backend's; fakeProvider.d.mts gives
// the backend's TypeScript its types). Each fake records every request and checks it the way the
// service does before it answers in the service's own format:
//
// - startFakeOpenAi / startFakeGemini check what every call needs (path, method, key, a prompt or
//   contents) and nothing more;
// - startDefinedOpenAi / startDefinedGemini accept exactly what the providers' published API
//   definitions allow (the OpenAI images API's CreateImageRequest as JSON and CreateImageEditRequest
//   as multipart; Gemini's v1beta generateContent with GenerateContentRequest, GenerationConfig,
//   Content, Part and Blob) and refuse the rest as the services do. The fields they accept are
//   stated here; the backend's own code is not consulted.
//
//   const provider = await startFakeOpenAi('sk-...', { imageBase64, revisedPrompt, answerAfterMs });
//   provider.url        e.g. "http://127.0.0.1:40123" (the OpenAI API lives under /v1)
//   provider.requests   [{ method, path, headers, body, json, form, aborted, at, answeredAt }]
//                       form: a multipart body's entries in order, { name, text } or
//                       { name, filename, type, bytes }; at: performance.now() once the request
//                       was in; answeredAt: Date.now() once the answer was written
//   provider.respond    (request, index) => reply for requests that pass the checks
//   provider.setAnswer(answer)  answer(request) gives a reply, or undefined for the usual one
//   provider.setImage(base64)   the image of later usual answers
//   provider.files      Map of path → { type, bytes } served on GET outside the API
//   provider.reset(); await provider.close();
//
// A reply is { status (200), body (text, or a value sent as JSON), headers, delayMs (hold the
// answer back), drop (close the connection instead), cutAfter (announce the whole body, send that
// many of its bytes, then drop the connection) }.
import http from 'node:http';
import https from 'node:https';

/** A 4x4 opaque PNG. */
export const PNG_BASE64 =
  'iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAM0lEQVR4nAXBQQEAAAQEwYskiSQeQnhJcCGE2ihmRAcTOLgQnUzi5FJ0MYWLK9HLLF5uH886HLHpNxoiAAAAAElFTkSuQmCC';
export const PNG_BYTES = Buffer.from(PNG_BASE64, 'base64');
/** The first bytes of a JPEG, enough for telling its kind. */
export const JPEG_BASE64 = Buffer.from([
  0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 0x4a, 0x46, 0x49, 0x46, 0, 1,
]).toString('base64');

/** The kind the bytes are by their signature (the services look at the bytes, not at a part's label). */
export function bytesKind(bytes) {
  if (bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])))
    return 'image/png';
  if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'image/jpeg';
  if (bytes.toString('latin1', 0, 4) === 'RIFF' && bytes.toString('latin1', 8, 12) === 'WEBP')
    return 'image/webp';
  if (/^GIF8[79]a/.test(bytes.toString('latin1', 0, 6))) return 'image/gif';
  return 'application/octet-stream';
}

// The entries of a multipart body in order, through the platform's own form reader (not the service's).
async function readForm(body, contentType) {
  const form = await new Response(body, { headers: { 'content-type': contentType } }).formData();
  const entries = [];
  for (const [name, value] of form.entries()) {
    if (typeof value === 'string') entries.push({ name, text: value });
    else
      entries.push({
        name,
        filename: value.name,
        type: value.type,
        bytes: Buffer.from(await value.arrayBuffer()),
      });
  }
  return entries;
}

function writeReply(req, res, reply) {
  const { status = 200, body = '', headers = {}, cutAfter } = reply;
  const text = Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  res.writeHead(status, {
    'content-type': typeof body === 'string' ? 'text/plain' : 'application/json',
    'content-length': String(text.length),
    ...headers,
  });
  if (cutAfter === undefined) {
    res.end(text);
    return;
  }
  res.write(text.subarray(0, cutAfter), () => setTimeout(() => req.socket.destroy(), 50));
}

/**
 * Serves a fake: `check(request)` gives the refusal of what the API refuses, else `usual(request, fake)`
 * answers (unless the test has set its own `respond`). `port` 0 picks a free one; `tls` ({ key, cert })
 * serves HTTPS.
 */
export async function startFake(check, usual, { port = 0, tls, imageBase64 = PNG_BASE64 } = {}) {
  const requests = [];
  const own = (request) => usual(request, fake);
  const fake = {
    url: '',
    requests,
    respond: own,
    files: new Map(),
    image: imageBase64,
    setImage(base64) {
      fake.image = base64;
    },
    setAnswer(answer) {
      fake.respond = answer === undefined ? own : (request, index) => answer(request) ?? own(request, index);
    },
    reset() {
      requests.length = 0;
      fake.respond = own;
      fake.files.clear();
      fake.image = imageBase64;
    },
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
  const handler = async (req, res) => {
    const file = req.method === 'GET' ? fake.files.get(req.url ?? '') : undefined;
    if (file !== undefined) {
      res.writeHead(200, { 'content-type': file.type, 'content-length': file.bytes.length });
      res.end(file.bytes);
      return;
    }
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const body = Buffer.concat(chunks);
    const request = {
      method: req.method ?? '',
      path: req.url ?? '',
      headers: req.headers,
      body,
      aborted: false,
      at: performance.now(),
    };
    const contentType = req.headers['content-type'] ?? '';
    try {
      if (contentType.startsWith('application/json')) request.json = JSON.parse(body.toString('utf8'));
      if (contentType.startsWith('multipart/form-data')) request.form = await readForm(body, contentType);
    } catch (error) {
      request.json = { unparsable: String(error) };
    }
    res.on('close', () => {
      if (!res.writableFinished) request.aborted = true;
    });
    const index = requests.push(request) - 1;
    const reply = check(request) ?? (await fake.respond(request, index));
    if (reply.delayMs) await new Promise((resolve) => setTimeout(resolve, reply.delayMs));
    if (res.destroyed) return;
    if (reply.drop) {
      req.socket.destroy();
      return;
    }
    writeReply(req, res, reply);
    request.answeredAt = Date.now();
  };
  const server = tls === undefined ? http.createServer(handler) : https.createServer(tls, handler);
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  fake.url = `${tls === undefined ? 'http' : 'https'}://127.0.0.1:${server.address().port}`;
  return fake;
}

/** A text field of a multipart body, or undefined. */
const formText = (request, name) => request.form?.find((entry) => entry.name === name)?.text;

/** The file parts of a multipart request, in order. */
export function filesOf(request) {
  return (request.form ?? []).filter((entry) => entry.bytes !== undefined);
}

/** How many images the request asks for. */
export function requestedN(request) {
  return Number(request.json?.n ?? formText(request, 'n') ?? 1);
}

export function openAiError(status, message, type = 'invalid_request_error') {
  return { status, body: { error: { message, type, param: null, code: null } } };
}

/** An ImagesResponse of n images, with the given revised prompts. */
export function openAiImages(n, { revised, base64 = PNG_BASE64, format } = {}) {
  return {
    status: 200,
    body: {
      created: Math.floor(Date.now() / 1000),
      ...(format ? { output_format: format } : {}),
      data: Array.from({ length: n }, (_, i) => ({
        b64_json: base64,
        ...(revised?.[i] !== undefined ? { revised_prompt: revised[i] } : {}),
      })),
      usage: { total_tokens: 100, input_tokens: 50, output_tokens: 50 },
    },
  };
}

export function geminiError(status, message, statusText = 'INVALID_ARGUMENT') {
  return { status, body: { error: { code: status, message, status: statusText } } };
}

/** A GenerateContentResponse of one candidate with these parts. */
export function geminiReply(parts, finishReason = 'STOP') {
  return {
    status: 200,
    body: {
      candidates: [{ content: { role: 'model', parts }, finishReason, index: 0 }],
      usageMetadata: { promptTokenCount: 10, candidatesTokenCount: 1290, totalTokenCount: 1300 },
      modelVersion: 'gemini-3.1-flash-image',
    },
  };
}

// The usual answers: n images of the fake's picture (with the revised prompt, if one is given, on each),
// after answerAfterMs; Gemini's one picture after a line of text.
const openAiUsual =
  ({ revisedPrompt, answerAfterMs = 0 }) =>
  (request, fake) => ({
    ...openAiImages(requestedN(request), {
      base64: fake.image,
      ...(revisedPrompt === undefined ? {} : { revised: Array(requestedN(request)).fill(revisedPrompt) }),
    }),
    ...(answerAfterMs > 0 ? { delayMs: answerAfterMs } : {}),
  });

const geminiUsual = (text) => (_request, fake) =>
  geminiReply([{ text }, { inlineData: { mimeType: 'image/png', data: fake.image } }]);

const OPENAI_ENDPOINTS = ['/images/generations', '/images/edits'];

/** The part of the path after the API's prefix, or undefined when it is no endpoint of the images API. */
function openAiEndpoint(request, prefix) {
  const endpoint = request.path.startsWith(prefix) ? request.path.slice(prefix.length) : '';
  return request.method === 'POST' && OPENAI_ENDPOINTS.includes(endpoint) ? endpoint : undefined;
}

/** The OpenAI-style images API under /v1: generations (JSON) and edits (multipart), bearer key. */
export function startFakeOpenAi(apiKey, options = {}) {
  return startFake(
    (request) => {
      const endpoint = openAiEndpoint(request, '/v1');
      if (endpoint === undefined) return openAiError(404, `Invalid URL (${request.method} ${request.path})`);
      if (request.headers.authorization !== `Bearer ${apiKey}`) {
        return openAiError(401, `Incorrect API key provided: ${request.headers.authorization ?? 'none'}.`);
      }
      const isEdit = endpoint === '/images/edits';
      if (isEdit && request.form === undefined)
        return openAiError(400, 'The edits endpoint expects multipart/form-data.');
      if (!isEdit && request.json === undefined)
        return openAiError(400, 'We could not parse the JSON body of your request.');
      const prompt = isEdit ? formText(request, 'prompt') : request.json.prompt;
      if (typeof prompt !== 'string' || prompt === '')
        return openAiError(400, "Missing required parameter: 'prompt'.");
      if (isEdit && !request.form.some((entry) => entry.name === 'image[]' || entry.name === 'image')) {
        return openAiError(400, "Missing required parameter: 'image'.");
      }
      return undefined;
    },
    openAiUsual(options),
    options,
  );
}

const GEMINI_PATH = /^\/v1beta\/models\/([^/:]+):generateContent$/;

/** generateContent at /v1beta/models/{model}:generateContent, key in x-goog-api-key. */
export function startFakeGemini(apiKey, options = {}) {
  return startFake(
    (request) => {
      if (request.method !== 'POST' || !GEMINI_PATH.test(request.path))
        return geminiError(404, `Method not found: ${request.path}`, 'NOT_FOUND');
      if (request.headers['x-goog-api-key'] !== apiKey) {
        return geminiError(400, 'API key not valid. Please pass a valid API key.');
      }
      if (!Array.isArray(request.json?.contents))
        return geminiError(400, 'Invalid JSON payload: contents is required.');
      return undefined;
    },
    geminiUsual('A lighthouse, redrawn.'),
    options,
  );
}

// What the published definitions allow. A field's rule is its JSON type, or the values of its enum.

const QUALITY = ['standard', 'hd', 'low', 'medium', 'high', 'auto'];
const OUTPUT_FORMAT = ['png', 'jpeg', 'webp'];
const BACKGROUND = ['transparent', 'opaque', 'auto'];
const RESPONSE_FORMAT = ['url', 'b64_json'];

/** CreateImageRequest: the JSON body of POST /images/generations. */
export const CREATE_IMAGE_FIELDS = {
  prompt: 'string',
  model: 'string',
  n: 'integer',
  quality: QUALITY,
  response_format: RESPONSE_FORMAT,
  output_format: OUTPUT_FORMAT,
  output_compression: 'integer',
  stream: 'boolean',
  partial_images: 'integer',
  size: 'string',
  moderation: ['low', 'auto'],
  background: BACKGROUND,
  style: ['vivid', 'natural'],
  user: 'string',
};

/** CreateImageEditRequest: the multipart body of POST /images/edits. It has no moderation. */
export const CREATE_IMAGE_EDIT_FIELDS = {
  image: 'file',
  prompt: 'string',
  mask: 'file',
  background: BACKGROUND,
  model: 'string',
  n: 'integer',
  size: 'string',
  response_format: RESPONSE_FORMAT,
  output_format: OUTPUT_FORMAT,
  output_compression: 'integer',
  user: 'string',
  input_fidelity: ['high', 'low'],
  stream: 'boolean',
  partial_images: 'integer',
  quality: ['standard', 'low', 'medium', 'high', 'auto'],
};

/** "each image should be a png, webp, or jpg file"; the mask "must be a valid PNG file". */
const EDIT_IMAGE_TYPES = new Set(['image/png', 'image/jpeg', 'image/webp']);

function ruleBreak(name, value, rule) {
  if (Array.isArray(rule)) {
    return rule.includes(value)
      ? undefined
      : `Invalid value: '${String(value)}'. Supported values are: ${rule.map((v) => `'${v}'`).join(', ')}.`;
  }
  const ok =
    rule === 'string'
      ? typeof value === 'string'
      : rule === 'integer'
        ? Number.isInteger(typeof value === 'string' ? Number(value) : value)
        : rule === 'boolean'
          ? typeof value === 'boolean' || value === 'true' || value === 'false'
          : true;
  return ok ? undefined : `Invalid type for '${name}': expected ${rule}.`;
}

function checkGeneration(json) {
  for (const [name, value] of Object.entries(json)) {
    const rule = CREATE_IMAGE_FIELDS[name];
    if (rule === undefined) return openAiError(400, `Unknown parameter: '${name}'.`);
    const broken = ruleBreak(name, value, rule);
    if (broken !== undefined) return openAiError(400, broken);
  }
  if (typeof json.prompt !== 'string' || json.prompt === '')
    return openAiError(400, "Missing required parameter: 'prompt'.");
  const n = json.n === undefined ? 1 : Number(json.n);
  if (n < 1 || n > 10)
    return openAiError(
      400,
      `Invalid 'n': integer above maximum value. Expected a value <= 10, but got ${n} instead.`,
    );
  return undefined;
}

function checkEdit(form) {
  for (const entry of form) {
    // The array `image` goes as repeated "image[]" parts (or "image" for one).
    const name = entry.name === 'image[]' ? 'image' : entry.name;
    const rule = CREATE_IMAGE_EDIT_FIELDS[name];
    if (rule === undefined) return openAiError(400, `Unknown parameter: '${entry.name}'.`);
    if (rule === 'file') {
      if (entry.bytes === undefined) return openAiError(400, `Invalid type for '${name}': expected a file.`);
      const kind = bytesKind(entry.bytes);
      const allowed = name === 'mask' ? kind === 'image/png' : EDIT_IMAGE_TYPES.has(kind);
      if (
        !allowed ||
        (entry.type !== undefined && entry.type !== kind && entry.type !== 'application/octet-stream')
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
  const images = form.filter((entry) => entry.name === 'image' || entry.name === 'image[]');
  if (images.length === 0) return openAiError(400, "Missing required parameter: 'image'.");
  if (images.length > 16)
    return openAiError(400, "Invalid 'image': array too long. Expected at most 16 items.");
  if (!form.some((entry) => entry.name === 'prompt' && entry.text !== '' && entry.text !== undefined))
    return openAiError(400, "Missing required parameter: 'prompt'.");
  return undefined;
}

/** The OpenAI images API under `prefix` ("/v1" as at api.openai.com), bearer key, as it is defined. */
export function startDefinedOpenAi(apiKey, options = {}) {
  const prefix = options.prefix ?? '/v1';
  return startFake(
    (request) => {
      const endpoint = openAiEndpoint(request, prefix);
      if (endpoint === undefined) return openAiError(404, `Invalid URL (${request.method} ${request.path})`);
      if (request.headers.authorization !== `Bearer ${apiKey}`)
        return openAiError(401, 'Incorrect API key provided.');
      if (endpoint === '/images/generations') {
        if (typeof request.json !== 'object' || request.json === null || 'unparsable' in request.json)
          return openAiError(400, 'We could not parse the JSON body of your request.');
        return checkGeneration(request.json);
      }
      if (request.form === undefined)
        return openAiError(400, 'The edits endpoint expects multipart/form-data.');
      return checkEdit(request.form);
    },
    openAiUsual(options),
    options,
  );
}

/** GenerateContentRequest's members (JSON names). */
const REQUEST_MEMBERS = new Set([
  'model',
  'systemInstruction',
  'contents',
  'tools',
  'toolConfig',
  'safetySettings',
  'generationConfig',
  'cachedContent',
]);
/** GenerationConfig's members. */
const GENERATION_CONFIG_MEMBERS = new Set([
  'candidateCount',
  'stopSequences',
  'maxOutputTokens',
  'temperature',
  'topP',
  'topK',
  'seed',
  'responseMimeType',
  'responseSchema',
  'responseJsonSchema',
  'responseJsonSchemaOrdered',
  'presencePenalty',
  'frequencyPenalty',
  'responseLogprobs',
  'logprobs',
  'enableEnhancedCivicAnswers',
  'responseModalities',
  'speechConfig',
  'thinkingConfig',
  'imageConfig',
  'mediaResolution',
]);
/**
 * ImageConfig's members: aspect_ratio in the published proto; image_size is the image models'
 * resolution ("1K", "2K", "4K"), documented for them but not yet in that proto.
 */
const IMAGE_CONFIG_MEMBERS = new Set(['aspectRatio', 'imageSize']);
const MODALITIES = new Set(['MODALITY_UNSPECIFIED', 'TEXT', 'IMAGE', 'AUDIO']);
/** Part's members (the data oneof and its companions). */
const PART_MEMBERS = new Set([
  'text',
  'inlineData',
  'functionCall',
  'functionResponse',
  'fileData',
  'executableCode',
  'codeExecutionResult',
  'videoMetadata',
  'thought',
  'thoughtSignature',
  'partMetadata',
]);
/** Image kinds generateContent takes inline. */
const GEMINI_IMAGE_TYPES = new Set(['image/png', 'image/jpeg', 'image/webp', 'image/heic', 'image/heif']);

const unknownName = (name, where) =>
  geminiError(400, `Invalid JSON payload received. Unknown name "${name}" at '${where}': Cannot find field.`);

function unknownMember(value, members) {
  if (typeof value !== 'object' || value === null) return undefined;
  return Object.keys(value).find((key) => !members.has(key));
}

function checkGenerateContent(json) {
  if (typeof json !== 'object' || json === null || 'unparsable' in json)
    return geminiError(400, 'Invalid JSON payload received.');
  const extra = unknownMember(json, REQUEST_MEMBERS);
  if (extra !== undefined) return unknownName(extra, '');
  if (!Array.isArray(json.contents) || json.contents.length === 0)
    return geminiError(400, '* GenerateContentRequest.contents: contents is not specified');
  for (const [c, content] of json.contents.entries()) {
    const contentExtra = unknownMember(content, new Set(['parts', 'role']));
    if (contentExtra !== undefined) return unknownName(contentExtra, `contents[${c}]`);
    for (const [p, part] of (content.parts ?? []).entries()) {
      const partExtra = unknownMember(part, PART_MEMBERS);
      if (partExtra !== undefined) return unknownName(partExtra, `contents[${c}].parts[${p}]`);
      const blob = part.inlineData;
      if (blob === undefined) continue;
      const blobExtra = unknownMember(blob, new Set(['mimeType', 'data']));
      if (blobExtra !== undefined) return unknownName(blobExtra, `contents[${c}].parts[${p}].inline_data`);
      const bytes = Buffer.from(String(blob.data ?? ''), 'base64');
      if (!GEMINI_IMAGE_TYPES.has(blob.mimeType) || bytesKind(bytes) !== blob.mimeType) {
        return geminiError(400, `Unsupported MIME type: ${blob.mimeType}`);
      }
    }
  }
  const config = json.generationConfig;
  const configExtra = unknownMember(config, GENERATION_CONFIG_MEMBERS);
  if (configExtra !== undefined) return unknownName(configExtra, 'generation_config');
  for (const modality of config?.responseModalities ?? []) {
    if (!MODALITIES.has(modality))
      return geminiError(400, `Invalid value at 'generation_config.response_modalities' ("${modality}")`);
  }
  const imageExtra = unknownMember(config?.imageConfig, IMAGE_CONFIG_MEMBERS);
  if (imageExtra !== undefined) return unknownName(imageExtra, 'generation_config.image_config');
  return undefined;
}

/** generateContent at /v1beta/models/{model}:generateContent, key in x-goog-api-key, as it is defined. */
export function startDefinedGemini(apiKey, options = {}) {
  return startFake(
    (request) => {
      if (request.method !== 'POST' || !GEMINI_PATH.test(request.path))
        return geminiError(404, `Method not found: ${request.method} ${request.path}`, 'NOT_FOUND');
      if (request.headers['x-goog-api-key'] !== apiKey) {
        return geminiError(400, 'API key not valid. Please pass a valid API key.');
      }
      return checkGenerateContent(request.json);
    },
    geminiUsual('Here it is.'),
    options,
  );
}
