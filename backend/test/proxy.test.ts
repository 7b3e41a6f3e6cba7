// Provider calls through the proxy the environment names, read as curl reads
// it. The provider's host name resolves nowhere, so the direct route is
// closed: a call arrives only through the real proxy on loopback, which
// resolves that name to the fake provider.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import path from "node:path";
import { after, before, test } from "node:test";
import { bypassesProxy, proxyFor } from "../src/providers/proxy.ts";
import { startDefinedOpenAi, type FakeProvider } from "../../e2e/fakeProvider.mjs";
import { createProfileId, openAiProfile } from "./helpers/profiles.ts";
import { jobForm, startService, submitJob, tempDir, waitForJob } from "./helpers/service.ts";

const KEY = "sk-test-proxy-9e8d7c";
const HOST = "provider.invalid";
const FIELDS = { size: "auto", quality: "auto", output_format: "png", moderation: "auto" };

test("which proxy a URL takes, and which hosts go direct", () => {
  const cases: Array<[string, Record<string, string>, string, string | undefined]> = [
    ["https takes HTTPS_PROXY", { HTTPS_PROXY: "http://p:1" }, "https://a.example/", "http://p:1/"],
    [
      "the lower-case name wins",
      { https_proxy: "http://low:1", HTTPS_PROXY: "http://up:1" },
      "https://a.example/",
      "http://low:1/",
    ],
    [
      "http takes HTTP_PROXY, not HTTPS_PROXY",
      { HTTP_PROXY: "http://h:1", HTTPS_PROXY: "http://s:1" },
      "http://a.example/",
      "http://h:1/",
    ],
    [
      "ALL_PROXY when the scheme's own is unset",
      { all_proxy: "http://all:1" },
      "https://a.example/",
      "http://all:1/",
    ],
    [
      "a proxy without a scheme is an HTTP proxy",
      { HTTPS_PROXY: "p.example:3128" },
      "https://a.example/",
      "http://p.example:3128/",
    ],
    [
      "a blank variable counts as unset",
      { https_proxy: " ", HTTPS_PROXY: "http://up:1" },
      "https://a.example/",
      "http://up:1/",
    ],
    [
      "loopback goes through the proxy too",
      { HTTPS_PROXY: "http://p:1" },
      "https://127.0.0.1:8443/",
      "http://p:1/",
    ],
    ["no variable: direct", {}, "https://a.example/", undefined],
    [
      "NO_PROXY names the host",
      { HTTPS_PROXY: "http://p:1", NO_PROXY: "a.example" },
      "https://a.example/",
      undefined,
    ],
    [
      "NO_PROXY names a parent domain",
      { HTTPS_PROXY: "http://p:1", no_proxy: "example" },
      "https://b.a.example/",
      undefined,
    ],
    [
      "a leading dot matches the domain",
      { HTTPS_PROXY: "http://p:1", NO_PROXY: ".example" },
      "https://a.example/",
      undefined,
    ],
    [
      "a suffix that is no label boundary does not match",
      { HTTPS_PROXY: "http://p:1", NO_PROXY: "ample" },
      "https://a.example/",
      "http://p:1/",
    ],
    [
      "* sends every host direct",
      { HTTPS_PROXY: "http://p:1", NO_PROXY: "*" },
      "https://a.example/",
      undefined,
    ],
    ["an IPv4 range", { HTTPS_PROXY: "http://p:1", NO_PROXY: "10.0.0.0/8" }, "https://10.2.3.4/", undefined],
    [
      "an address outside the range",
      { HTTPS_PROXY: "http://p:1", NO_PROXY: "10.0.0.0/8" },
      "https://11.2.3.4/",
      "http://p:1/",
    ],
    ["an IPv6 address", { HTTPS_PROXY: "http://p:1", NO_PROXY: "::1" }, "https://[::1]:8443/", undefined],
    [
      "an entry with a port and blanks in the list",
      { HTTPS_PROXY: "http://p:1", NO_PROXY: "x.test, a.example:443" },
      "https://a.example/",
      undefined,
    ],
  ];
  for (const [label, env, url, expected] of cases) {
    assert.equal(proxyFor(new URL(url), env)?.href, expected, label);
  }
  assert.equal(
    bypassesProxy("A.Example.", { NO_PROXY: "a.example" }),
    true,
    "names compare without case or final dot",
  );
  assert.throws(() => proxyFor(new URL("https://a.example/"), { HTTPS_PROXY: "socks5://p:1" }), /socks5/);
});

interface Proxy {
  url: string;
  /** "CONNECT host:port" for tunnels, "POST http://..." for requests in absolute form. */
  seen: string[];
  close(): Promise<void>;
}

/** A forward proxy: CONNECT tunnels and absolute-form requests; names under .invalid lead to loopback. */
async function startProxy(): Promise<Proxy> {
  const seen: string[] = [];
  const resolve = (host: string) => (host.endsWith(".invalid") ? "127.0.0.1" : host);
  const server = http.createServer((req, res) => {
    seen.push(`${req.method} ${req.url}`);
    const target = new URL(req.url ?? "");
    const upstream = http.request(
      {
        host: resolve(target.hostname),
        port: target.port,
        path: target.pathname + target.search,
        method: req.method,
        headers: req.headers,
      },
      (answer) => {
        res.writeHead(answer.statusCode ?? 502, answer.headers);
        answer.pipe(res);
      },
    );
    upstream.on("error", () => res.destroy());
    req.pipe(upstream);
  });
  server.on("connect", (req: http.IncomingMessage, client: net.Socket, head: Buffer) => {
    seen.push(`CONNECT ${req.url}`);
    const [host, port] = (req.url ?? "").split(":");
    const upstream = net.connect(Number(port), resolve(host!), () => {
      client.write("HTTP/1.1 200 Connection Established\r\n\r\n");
      upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    upstream.on("error", () => client.destroy());
    client.on("error", () => upstream.destroy());
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  return {
    url: `http://127.0.0.1:${(server.address() as net.AddressInfo).port}`,
    seen,
    close: () =>
      new Promise((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}

let proxy: Proxy;
let secure: FakeProvider;
let plain: FakeProvider;
let certFile: string;

before(async () => {
  const dir = tempDir("vrd-proxy-");
  certFile = path.join(dir, "cert.pem");
  const keyFile = path.join(dir, "key.pem");
  execFileSync(
    "openssl",
    [
      "req",
      "-x509",
      "-newkey",
      "rsa:2048",
      "-nodes",
      "-days",
      "2",
      "-subj",
      `/CN=${HOST}`,
      "-addext",
      `subjectAltName=DNS:${HOST},IP:127.0.0.1`,
      "-keyout",
      keyFile,
      "-out",
      certFile,
    ],
    { stdio: "ignore" },
  );
  const tls = { key: fs.readFileSync(keyFile), cert: fs.readFileSync(certFile) };
  [proxy, secure, plain] = await Promise.all([
    startProxy(),
    startDefinedOpenAi(KEY, { tls }),
    startDefinedOpenAi(KEY),
  ]);
});
after(async () => {
  await Promise.all([proxy.close(), secure.close(), plain.close()]);
});

const port = (fake: FakeProvider) => new URL(fake.url).port;

interface ProxyCase {
  label: string;
  env: (proxyUrl: string) => Record<string, string>;
  baseUrl: () => string;
  /** What the proxy sees, or null when the call must go direct (and find no such host). */
  through: (() => RegExp) | null;
}

const CASES: ProxyCase[] = [
  {
    label: "HTTPS_PROXY carries an https call through a CONNECT tunnel",
    env: (url) => ({ HTTPS_PROXY: url }),
    baseUrl: () => `https://${HOST}:${port(secure)}/v1`,
    through: () => new RegExp(`^CONNECT ${HOST}:${port(secure)}$`),
  },
  {
    label: "lower-case https_proxy wins over a dead HTTPS_PROXY",
    env: (url) => ({ https_proxy: url, HTTPS_PROXY: "http://127.0.0.1:9" }),
    baseUrl: () => `https://${HOST}:${port(secure)}/v1`,
    through: () => new RegExp(`^CONNECT ${HOST}:`),
  },
  {
    label: "ALL_PROXY serves when no scheme's proxy is set",
    env: (url) => ({ ALL_PROXY: url }),
    baseUrl: () => `https://${HOST}:${port(secure)}/v1`,
    through: () => new RegExp(`^CONNECT ${HOST}:`),
  },
  {
    label: "HTTP_PROXY carries a plain http call in absolute form",
    env: (url) => ({ HTTP_PROXY: url }),
    baseUrl: () => `http://${HOST}:${port(plain)}/v1`,
    through: () => new RegExp(`^POST http://${HOST}:${port(plain)}/v1/images/generations$`),
  },
  {
    label: "a loopback provider goes through the proxy too: only NO_PROXY exempts",
    env: (url) => ({ HTTPS_PROXY: url }),
    baseUrl: () => `https://127.0.0.1:${port(secure)}/v1`,
    through: () => new RegExp(`^CONNECT 127\\.0\\.0\\.1:${port(secure)}$`),
  },
  {
    label: "NO_PROXY sends the host direct, where it cannot be found",
    env: (url) => ({ HTTPS_PROXY: url, NO_PROXY: ".invalid" }),
    baseUrl: () => `https://${HOST}:${port(secure)}/v1`,
    through: null,
  },
];

for (const proxyCase of CASES) {
  test(proxyCase.label, async () => {
    proxy.seen.length = 0;
    secure.reset();
    plain.reset();
    const service = await startService({
      env: { NODE_EXTRA_CA_CERTS: certFile, ...proxyCase.env(proxy.url) },
    });
    try {
      const profileId = await createProfileId(
        service,
        openAiProfile({ url: "" }, KEY, { baseUrl: proxyCase.baseUrl() }),
      );
      const job = await waitForJob(service, await submitJob(service, jobForm({ profileId, fields: FIELDS })));
      if (proxyCase.through === null) {
        assert.equal(job.status, "failed");
        assert.match(job.error, /无法连接服务商.*ENOTFOUND/);
        assert.deepEqual(proxy.seen, []);
        return;
      }
      assert.equal(job.status, "succeeded", job.error);
      assert.equal(proxy.seen.length, 1, proxy.seen.join(" | "));
      assert.match(proxy.seen[0]!, proxyCase.through());
      assert.equal(secure.requests.length + plain.requests.length, 1);
    } finally {
      await service.stop();
    }
  });
}
