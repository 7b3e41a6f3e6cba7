import assert from "node:assert/strict";
import http from "node:http";
import { after, before, test } from "node:test";
import { startFakeOpenAi, type FakeProvider } from "../../e2e/fakeProvider.mjs";
import {
  api,
  jobForm,
  startService,
  TEST_TOKEN,
  TOKEN_HEADER,
  type RunningService,
} from "./helpers/service.ts";
import { createProfileId, openAiProfile } from "./helpers/profiles.ts";

const KEY = "sk-test-security-4c2b9a7e1d";

let service: RunningService;
let provider: FakeProvider;
let profileId: string;

before(async () => {
  [service, provider] = await Promise.all([startService(), startFakeOpenAi(KEY)]);
  profileId = await createProfileId(service, openAiProfile(provider, KEY));
});
after(async () => {
  await service.stop();
  await provider.close();
});

const profilesNow = async () => (await api(service, "GET", "/api/provider-profiles")).body.profiles;

/** After the refused requests had time to do anything: the provider was not called, the profiles are as they were. */
async function assertNothingHappened(profilesBefore: unknown) {
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.equal(provider.requests.length, 0, "no provider call");
  assert.deepEqual(await profilesNow(), profilesBefore, "nothing changed");
}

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
  const token = { [TOKEN_HEADER]: TEST_TOKEN };
  for (const host of allowed)
    assert.equal((await rawRequest({ headers: { host, ...token } })).status, 200, host);
  for (const host of refused) {
    const answer = await rawRequest({ headers: host === "" ? token : { host, ...token } });
    // Node itself answers 400 to a request without Host.
    assert.equal(answer.status, host === "" ? 400 : 403, host);
    assert.equal(answer.headers["access-control-allow-origin"], undefined);
    assert.doesNotMatch(answer.text, /profiles/);
  }
});

/** Every route with a method it serves, as a page or another program would call it. */
const ROUTES = (): Array<[string, string, { json?: unknown; form?: FormData }]> => [
  ["GET", "/api/provider-profiles", {}],
  [
    "POST",
    "/api/provider-profiles",
    {
      json: {
        name: "X",
        type: "openai",
        baseUrl: "https://x.example",
        model: "m",
        mode: "normal",
        apiKey: "k",
      },
    },
  ],
  [
    "PUT",
    `/api/provider-profiles/${profileId}`,
    { json: { name: "X", type: "openai", baseUrl: "http://127.0.0.1:9/v1", model: "m", mode: "normal" } },
  ],
  ["DELETE", `/api/provider-profiles/${profileId}`, {}],
  ["POST", "/api/images/generate", { form: jobForm({ profileId }) }],
  ["GET", "/api/images/jobs/some-job", {}],
  ["DELETE", "/api/images/jobs/some-job", {}],
  ["GET", "/api/images/jobs/some-job/images/0", {}],
  ["GET", "/no/such/route", {}],
];

test("a request without the run's token is refused with 401 before any work, whatever its Origin", async () => {
  const tokens: Array<[string, Record<string, string>]> = [
    ["no token", {}],
    ["an empty token", { [TOKEN_HEADER]: "" }],
    ["a wrong token of the same length", { [TOKEN_HEADER]: TEST_TOKEN.replace(/.$/, "X") }],
    ["the token cut short", { [TOKEN_HEADER]: TEST_TOKEN.slice(0, -1) }],
    ["the token with more after it", { [TOKEN_HEADER]: `${TEST_TOKEN}0` }],
    ["the token in another header", { authorization: `Bearer ${TEST_TOKEN}` }],
  ];
  provider.reset();
  const before = await profilesNow();
  for (const origin of [undefined, "app://localhost", "http://localhost:5173"]) {
    for (const [label, headers] of tokens) {
      for (const [method, route, body] of ROUTES()) {
        const what = `${label}, ${method} ${route}, origin ${origin ?? "none"}`;
        const answer = await api(service, method, route, {
          ...body,
          token: null,
          headers: { ...headers, ...(origin ? { origin } : {}) },
        });
        assert.equal(answer.status, 401, what);
        assert.equal(answer.body.error.message, "本地后端服务拒绝了请求：访问令牌缺失或不正确。", what);
        assert.doesNotMatch(answer.text, /profiles|baseUrl/, what);
        // The app's page may read why it was refused; no other page may.
        assert.equal(
          answer.headers.get("access-control-allow-origin"),
          origin === "app://localhost" ? origin : null,
          what,
        );
      }
    }
  }
  // A rebound Host changes nothing.
  const rebound = await rawRequest({ headers: { host: `evil.example:${service.port}` } });
  assert.equal(rebound.status, 401);
  await assertNothingHappened(before);
});

test("only the app's page gets CORS answers, preflights included, and a preflight needs no token", async () => {
  const origin = "app://localhost";
  const answer = await api(service, "GET", "/api/provider-profiles", { headers: { origin } });
  assert.equal(answer.status, 200);
  assert.equal(answer.headers.get("access-control-allow-origin"), origin);
  const preflight = await fetch(`${service.url}/api/images/generate`, {
    method: "OPTIONS",
    headers: {
      origin,
      "access-control-request-method": "POST",
      "access-control-request-headers": `content-type, ${TOKEN_HEADER}`,
    },
  });
  assert.equal(preflight.status, 204);
  assert.equal(preflight.headers.get("access-control-allow-origin"), origin);
  assert.match(preflight.headers.get("access-control-allow-methods") ?? "", /DELETE/);
  const allowed = (preflight.headers.get("access-control-allow-headers") ?? "").split(/,\s*/);
  assert.ok(allowed.includes("content-type") && allowed.includes(TOKEN_HEADER), allowed.join());
  // A preflight says nothing to a request that is not one.
  const bare = await fetch(`${service.url}/api/provider-profiles`, { method: "OPTIONS" });
  assert.equal(bare.status, 403);
});

test("every other origin, loopback pages included, is refused with 403 even with the token", async () => {
  const refused = [
    "http://localhost:5173",
    "http://127.0.0.1:4173",
    "http://[::1]:8080",
    "https://localhost",
    "https://evil.example",
    "http://localhost.evil.example:5173",
    "null",
    "app://evil",
    "app://localhost:1",
    "http://192.168.1.20:5173",
    "file://",
  ];
  provider.reset();
  const before = await profilesNow();
  for (const origin of refused) {
    for (const [method, route, body] of ROUTES()) {
      const answer = await api(service, method, route, { ...body, headers: { origin } });
      assert.equal(answer.status, 403, `${origin} ${method} ${route}`);
      assert.equal(answer.headers.get("access-control-allow-origin"), null, origin);
      assert.doesNotMatch(answer.text, /profiles|baseUrl/, origin);
    }
    const preflight = await fetch(`${service.url}/api/provider-profiles`, {
      method: "OPTIONS",
      headers: { origin, "access-control-request-method": "POST" },
    });
    assert.equal(preflight.status, 403, origin);
    assert.equal(preflight.headers.get("access-control-allow-origin"), null, origin);
  }
  await assertNothingHappened(before);
});
