import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { test } from "node:test";
import { api, SERVER_SCRIPT, startService, tempDir, TEST_TOKEN } from "./helpers/service.ts";

test("announces its base URL on standard output once it listens, and serves there", async (t) => {
  const service = await startService();
  t.after(() => service.stop());
  assert.match(service.url, /^http:\/\/127\.0\.0\.1:\d+$/);
  const announcement = service.lines.filter((line) => line.startsWith("VRD_BACKEND_URL="));
  assert.deepEqual(announcement, [`VRD_BACKEND_URL=${service.url}`]);
  const answer = await api(service, "GET", "/api/provider-profiles");
  assert.equal(answer.status, 200);
  assert.deepEqual(answer.body, { profiles: [] });
});

test("listens on a free port when the asked port is taken", async (t) => {
  const blocker = net.createServer();
  await new Promise<void>((resolve) => blocker.listen(0, "127.0.0.1", resolve));
  t.after(() => blocker.close());
  const taken = (blocker.address() as net.AddressInfo).port;
  const service = await startService({ port: String(taken) });
  t.after(() => service.stop());
  assert.notEqual(service.port, taken);
  assert.ok(service.port > 0);
  assert.equal((await api(service, "GET", "/api/provider-profiles")).status, 200);
});

test("listens on the asked port when it is free", async (t) => {
  const probe = net.createServer();
  await new Promise<void>((resolve) => probe.listen(0, "127.0.0.1", resolve));
  const free = (probe.address() as net.AddressInfo).port;
  await new Promise((resolve) => probe.close(resolve));
  const service = await startService({ port: String(free) });
  t.after(() => service.stop());
  assert.equal(service.url, `http://127.0.0.1:${free}`);
});

test("exits when its standard input ends while VRD_PARENT_WATCH is 1", async (t) => {
  const service = await startService({ parentWatch: true });
  t.after(() => service.stop());
  service.child.stdin!.end();
  const code = await Promise.race([
    service.exited,
    new Promise((resolve) => setTimeout(() => resolve("still running"), 5000)),
  ]);
  assert.equal(code, 0);
});

test("keeps running after its input ends without VRD_PARENT_WATCH", async (t) => {
  const service = await startService({ parentWatch: false });
  t.after(() => service.stop());
  service.child.stdin!.end();
  await new Promise((resolve) => setTimeout(resolve, 400));
  assert.equal(service.child.exitCode, null);
  assert.equal((await api(service, "GET", "/api/provider-profiles")).status, 200);
});

test("creates the database and its key file readable by the user only", async (t) => {
  const service = await startService();
  t.after(() => service.stop());
  for (const file of [service.dbPath, `${service.dbPath}.key`]) {
    assert.equal(fs.statSync(file).mode & 0o777, 0o600, file);
  }
  assert.equal(fs.statSync(`${service.dbPath}.key`).size, 32);
});

test("refuses to start beyond the loopback interface or without a token of its run", async (t) => {
  const cases: Array<[string, Record<string, string>, RegExp]> = [
    [
      "a host beyond loopback",
      { HOST: "0.0.0.0", VRD_BACKEND_TOKEN: TEST_TOKEN },
      /HOST must be a loopback address/,
    ],
    ["no token", {}, /VRD_BACKEND_TOKEN/],
    ["a token too short to guess at", { VRD_BACKEND_TOKEN: "abc123" }, /VRD_BACKEND_TOKEN/],
    ["a token with blanks", { VRD_BACKEND_TOKEN: `${TEST_TOKEN} ` }, /VRD_BACKEND_TOKEN/],
  ];
  for (const [label, env, message] of cases) {
    await t.test(label, async () => {
      const dir = tempDir();
      const inherited = { ...process.env };
      delete inherited.VRD_BACKEND_TOKEN;
      const child = spawn(process.execPath, ["--no-warnings=ExperimentalWarning", SERVER_SCRIPT], {
        env: {
          ...inherited,
          HOST: "127.0.0.1",
          PORT: "0",
          VRD_BACKEND_DB: path.join(dir, "backend.sqlite"),
          ...env,
        },
        stdio: ["pipe", "pipe", "pipe"],
      });
      let output = "";
      child.stdout.on("data", (chunk) => (output += chunk));
      child.stderr.on("data", (chunk) => (output += chunk));
      const code = await new Promise((resolve) => child.once("exit", resolve));
      assert.notEqual(code, 0);
      assert.match(output, message);
      assert.doesNotMatch(output, /VRD_BACKEND_URL=/);
    });
  }
});
