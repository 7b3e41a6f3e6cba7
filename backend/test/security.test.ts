import assert from "node:assert/strict";
import http from "node:http";
import { after, before, test } from "node:test";
import { startFakeOpenAi, type FakeProvider } from "./helpers/fakeProvider.ts";
import { api, createProfile, jobForm, startService, type RunningService } from "./helpers/service.ts";

const KEY = "sk-test-security-4c2b9a7e1d";

let service: RunningService;
let provider: FakeProvider;
let profileId: string;

before(async () => {
  [service, provider] = await Promise.all([startService(), startFakeOpenAi(KEY)]);
  profileId = (
    await createProfile(service, {
      name: "S",
      type: "openai",
      baseUrl: `${provider.url}/v1`,
      model: "gpt-image-2",
      mode: "normal",
      apiKey: KEY,
    })
  ).id;
});
after(async () => {
  await service.stop();
  await provider.close();
});

/** A raw request, so that Host can be anything. */
function rawRequest(options: {
  method?: string;
  path?: string;
  headers: Record<string, string>;
  body?: Buffer;
}): Promise<{ status: number; headers: http.IncomingHttpHeaders; text: string }> {
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: "127.0.0.1",
        port: service.port,
        method: options.method ?? "GET",
        path: options.path ?? "/api/provider-profiles",
        headers: options.headers,
        setHost: false,
      },
      (res) => {
        let text = "";
        res.setEncoding("utf8");
        res.on("data", (chunk) => (text += chunk));
        res.on("end", () => resolve({ status: res.statusCode ?? 0, headers: res.headers, text }));
      },
    );
    req.on("error", reject);
    req.end(options.body);
  });
}

test("Host must name the loopback interface and the service's own port", async () => {
  const allowed = [
    `127.0.0.1:${service.port}`,
    `localhost:${service.port}`,
    `LOCALHOST:${service.port}`,
    `[::1]:${service.port}`,
  ];
  const refused = [
    `evil.example:${service.port}`,
    `127.0.0.1:${service.port + 1}`,
    "127.0.0.1",
    `127.0.0.1.evil.example:${service.port}`,
    `localhost.evil.example:${service.port}`,
    `192.168.1.20:${service.port}`,
    "",
  ];
  for (const host of allowed) assert.equal((await rawRequest({ headers: { host } })).status, 200, host);
  for (const host of refused) {
    const answer = await rawRequest({ headers: host === "" ? {} : { host } });
    // Node itself answers 400 to a request without Host.
    assert.equal(answer.status, host === "" ? 400 : 403, host);
    assert.equal(answer.headers["access-control-allow-origin"], undefined);
    assert.doesNotMatch(answer.text, /profiles/);
  }
});

test("the app's page and loopback pages get CORS answers, preflights included", async () => {
  for (const origin of [
    "app://localhost",
    "http://localhost:5173",
    "http://127.0.0.1:4173",
    "http://[::1]:8080",
  ]) {
    const answer = await api(service, "GET", "/api/provider-profiles", { headers: { origin } });
    assert.equal(answer.status, 200, origin);
    assert.equal(answer.headers.get("access-control-allow-origin"), origin);
    const preflight = await fetch(`${service.url}/api/images/generate`, {
      method: "OPTIONS",
      headers: {
        origin,
        "access-control-request-method": "POST",
        "access-control-request-headers": "content-type",
      },
    });
    assert.equal(preflight.status, 204, origin);
    assert.equal(preflight.headers.get("access-control-allow-origin"), origin);
    assert.match(preflight.headers.get("access-control-allow-methods") ?? "", /DELETE/);
    assert.match(preflight.headers.get("access-control-allow-headers") ?? "", /content-type/);
  }
});

test("other origins are refused with 403 before any work", async () => {
  const hostile = [
    "https://evil.example",
    "http://localhost.evil.example:5173",
    "null",
    "app://evil",
    "http://192.168.1.20:5173",
    "file://",
  ];
  provider.reset();
  const before = (await api(service, "GET", "/api/provider-profiles")).body.profiles.length;
  for (const origin of hostile) {
    const read = await api(service, "GET", "/api/provider-profiles", { headers: { origin } });
    assert.equal(read.status, 403, origin);
    assert.equal(read.headers.get("access-control-allow-origin"), null);
    assert.doesNotMatch(read.text, /profiles/);
    const preflight = await fetch(`${service.url}/api/provider-profiles`, {
      method: "OPTIONS",
      headers: { origin, "access-control-request-method": "POST" },
    });
    assert.equal(preflight.status, 403, origin);
    const create = await api(service, "POST", "/api/provider-profiles", {
      headers: { origin },
      json: {
        name: "X",
        type: "openai",
        baseUrl: "https://x.example",
        model: "m",
        mode: "normal",
        apiKey: "k",
      },
    });
    assert.equal(create.status, 403, origin);
    const submit = await api(service, "POST", "/api/images/generate", {
      headers: { origin },
      form: jobForm({ profileId }),
    });
    assert.equal(submit.status, 403, origin);
    const remove = await api(service, "DELETE", `/api/provider-profiles/${profileId}`, {
      headers: { origin },
    });
    assert.equal(remove.status, 403, origin);
  }
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.equal(provider.requests.length, 0, "no provider call");
  assert.equal(
    (await api(service, "GET", "/api/provider-profiles")).body.profiles.length,
    before,
    "nothing created or deleted",
  );
});
