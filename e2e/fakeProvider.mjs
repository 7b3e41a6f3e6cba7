// A fake OpenAI-style images provider on loopback for end-to-end tests. It
// records every request and checks it the way the real API does (path, method,
// bearer key, JSON body with a prompt) before answering with generated images.
//
//   const provider = await startFakeOpenAi('sk-...');
//   provider.url        e.g. "http://127.0.0.1:40123" (the API lives under /v1)
//   provider.requests   [{ method, path, headers, json }]
//   await provider.close();
import { createServer } from 'node:http';

/** A 4x4 opaque PNG. */
export const PNG_BASE64 =
  'iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAM0lEQVR4nAXBQQEAAAQEwYskiSQeQnhJcCGE2ihmRAcTOLgQnUzi5FJ0MYWLK9HLLF5uH886HLHpNxoiAAAAAElFTkSuQmCC';

function openAiError(status, message, type = 'invalid_request_error') {
  return { status, body: { error: { message, type, param: null, code: null } } };
}

function check(request, apiKey) {
  if (request.method !== 'POST' || request.path !== '/v1/images/generations') {
    return openAiError(404, `Invalid URL (${request.method} ${request.path})`);
  }
  if (request.headers.authorization !== `Bearer ${apiKey}`) {
    return openAiError(401, `Incorrect API key provided: ${request.headers.authorization ?? 'none'}.`);
  }
  if (request.json === undefined) return openAiError(400, 'We could not parse the JSON body of your request.');
  if (typeof request.json.prompt !== 'string' || request.json.prompt === '') {
    return openAiError(400, "Missing required parameter: 'prompt'.");
  }
  return undefined;
}

export async function startFakeOpenAi(apiKey, { revisedPrompt = 'revised by the fake provider' } = {}) {
  const requests = [];
  const server = createServer(async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const body = Buffer.concat(chunks);
    const request = { method: req.method, path: req.url, headers: req.headers, json: undefined };
    if ((req.headers['content-type'] ?? '').startsWith('application/json')) {
      try {
        request.json = JSON.parse(body.toString('utf8'));
      } catch {}
    }
    requests.push(request);
    const reply = check(request, apiKey) ?? {
      status: 200,
      body: {
        created: Math.floor(Date.now() / 1000),
        data: Array.from({ length: Number(request.json.n ?? 1) }, () => ({
          b64_json: PNG_BASE64,
          revised_prompt: revisedPrompt,
        })),
      },
    };
    res.writeHead(reply.status, { 'content-type': 'application/json' });
    res.end(JSON.stringify(reply.body));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
