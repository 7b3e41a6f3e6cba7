// A fake OpenAI-style images provider on loopback for end-to-end tests. It
// records every request and checks it the way the real API does (path, method,
// bearer key, a prompt) before answering with generated images: generations
// take a JSON body, edits a multipart form whose files it keeps.
//
//   const provider = await startFakeOpenAi('sk-...', { imageBase64 });
//   provider.url        e.g. "http://127.0.0.1:40123" (the API lives under /v1)
//   provider.setImage(base64)   the image of later answers
//   provider.setAnswer(answer)  answer(request) gives a raw answer for later requests that
//                       pass the checks, or undefined for the usual one (see `writeAnswer`)
//   provider.requests   [{ method, path, headers, json, fields, files, answeredAt }]
//                       fields: the text parts of an edit ({ name: value });
//                       files: its file parts, in order [{ name, filename, type, bytes }]
//                       answeredAt: Date.now() when the answer was written
//   await provider.close();
// imageBase64 (default PNG_BASE64) is the image every answer carries;
// revisedPrompt the revised prompt of each image; answerAfterMs (default 0)
// how long the provider takes before it answers a request it accepts.
import { createServer } from 'node:http';

/** A 4x4 opaque PNG. */
export const PNG_BASE64 =
  'iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAM0lEQVR4nAXBQQEAAAQEwYskiSQeQnhJcCGE2ihmRAcTOLgQnUzi5FJ0MYWLK9HLLF5uH886HLHpNxoiAAAAAElFTkSuQmCC';

function openAiError(status, message, type = 'invalid_request_error') {
  return { status, body: { error: { message, type, param: null, code: null } } };
}

const ENDPOINTS = ['/v1/images/generations', '/v1/images/edits'];

function check(request, apiKey) {
  if (request.method !== 'POST' || !ENDPOINTS.includes(request.path)) {
    return openAiError(404, `Invalid URL (${request.method} ${request.path})`);
  }
  if (request.headers.authorization !== `Bearer ${apiKey}`) {
    return openAiError(401, `Incorrect API key provided: ${request.headers.authorization ?? 'none'}.`);
  }
  const fields = request.path === '/v1/images/edits' ? request.fields : request.json;
  if (fields === undefined) return openAiError(400, 'We could not parse the body of your request.');
  if (typeof fields.prompt !== 'string' || fields.prompt === '') {
    return openAiError(400, "Missing required parameter: 'prompt'.");
  }
  if (
    request.path === '/v1/images/edits' &&
    !request.files.some((file) => file.name === 'image' || file.name === 'image[]')
  ) {
    return openAiError(400, "Missing required parameter: 'image'.");
  }
  return undefined;
}

/**
 * Writes a raw answer: { status, body (text, or a value sent as JSON), headers,
 * cutAfter }. With cutAfter the headers announce the whole body, only that many
 * of its bytes are sent, and the connection drops (lost while the body arrives).
 */
function writeAnswer(req, res, { status = 200, body = '', headers = {}, cutAfter }) {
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

// The text and file parts of a multipart body, through the platform's own form parser.
async function readForm(headers, body) {
  const form = await new Request('http://provider.invalid/', {
    method: 'POST',
    headers: { 'content-type': headers['content-type'] },
    body,
  }).formData();
  const fields = {};
  const files = [];
  for (const [name, value] of form.entries()) {
    if (typeof value === 'string') fields[name] = value;
    else
      files.push({
        name,
        filename: value.name,
        type: value.type,
        bytes: Buffer.from(await value.arrayBuffer()),
      });
  }
  return { fields, files };
}

/**
 * Serves a fake provider on loopback: `handle(req, res, body, { requests, customAnswer })` answers each
 * request once its body is in and adds its record to `requests`; `customAnswer(request)` is the raw answer
 * the caller's `setAnswer` gives for it, if any. Answers what both fakes offer: { url, requests,
 * setAnswer, close }.
 */
async function serveFake(handle) {
  const requests = [];
  let answer;
  const fake = { requests, customAnswer: (request) => answer?.(request) };
  const server = createServer(async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    await handle(req, res, Buffer.concat(chunks), fake);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    /** Raw answers for later requests (undefined: the usual answers again). */
    setAnswer: (custom) => {
      answer = custom;
    },
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

export async function startFakeOpenAi(
  apiKey,
  { revisedPrompt = 'revised by the fake provider', imageBase64 = PNG_BASE64, answerAfterMs = 0 } = {},
) {
  let answerImage = imageBase64;
  const fake = await serveFake(async (req, res, body, { requests, customAnswer }) => {
    const request = {
      method: req.method,
      path: req.url,
      headers: req.headers,
      json: undefined,
      fields: undefined,
      files: [],
    };
    const contentType = req.headers['content-type'] ?? '';
    if (contentType.startsWith('application/json')) {
      try {
        request.json = JSON.parse(body.toString('utf8'));
      } catch {}
    } else if (contentType.startsWith('multipart/form-data')) {
      try {
        Object.assign(request, await readForm(req.headers, body));
      } catch {}
    }
    requests.push(request);
    const refused = check(request, apiKey);
    const custom = refused === undefined ? customAnswer(request) : undefined;
    if (custom !== undefined) {
      writeAnswer(req, res, custom);
      request.answeredAt = Date.now();
      return;
    }
    if (!refused && answerAfterMs > 0) await new Promise((resolve) => setTimeout(resolve, answerAfterMs));
    const reply = refused ?? {
      status: 200,
      body: {
        created: Math.floor(Date.now() / 1000),
        data: Array.from({ length: Number((request.json ?? request.fields).n ?? 1) }, () => ({
          b64_json: answerImage,
          revised_prompt: revisedPrompt,
        })),
      },
    };
    res.writeHead(reply.status, { 'content-type': 'application/json' });
    res.end(JSON.stringify(reply.body));
    request.answeredAt = Date.now();
  });
  return {
    ...fake,
    /** Changes the image later answers carry. */
    setImage: (base64) => {
      answerImage = base64;
    },
  };
}

// A fake Gemini generateContent service on loopback: POST
// /v1beta/models/{model}:generateContent with the key in x-goog-api-key and a
// JSON body with contents; it answers one image inline with a line of text.
//
//   const gemini = await startFakeGemini('AIza...', { imageBase64 });
//   gemini.url, gemini.requests [{ method, path, headers, json }], gemini.close()
//   gemini.setAnswer(answer)  as the OpenAI-style fake's
export async function startFakeGemini(apiKey, { imageBase64 = PNG_BASE64 } = {}) {
  return serveFake((req, res, body, { requests, customAnswer }) => {
    const request = { method: req.method, path: req.url, headers: req.headers, json: undefined };
    try {
      request.json = JSON.parse(body.toString('utf8'));
    } catch {}
    requests.push(request);
    const error = (status, message, code) => ({
      status,
      body: { error: { code: status, message, status: code } },
    });
    let answer;
    if (req.method !== 'POST' || !/^\/v1beta\/models\/[^/:]+:generateContent$/.test(req.url)) {
      answer = error(404, `Method not found: ${req.url}`, 'NOT_FOUND');
    } else if (req.headers['x-goog-api-key'] !== apiKey) {
      answer = error(400, 'API key not valid. Please pass a valid API key.', 'INVALID_ARGUMENT');
    } else if (!Array.isArray(request.json?.contents)) {
      answer = error(400, 'Invalid JSON payload: contents is required.', 'INVALID_ARGUMENT');
    } else {
      answer = customAnswer(request) ?? {
        body: {
          candidates: [
            {
              content: {
                role: 'model',
                parts: [
                  { text: 'drawn by the fake Gemini' },
                  { inlineData: { mimeType: 'image/png', data: imageBase64 } },
                ],
              },
              finishReason: 'STOP',
              index: 0,
            },
          ],
        },
      };
    }
    writeAnswer(req, res, answer);
  });
}
