import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import { after, before, test } from "node:test";
import {
  api,
  createProfile,
  findSecret,
  jobForm,
  startService,
  tempDir,
  TEST_TOKEN,
  TOKEN_HEADER,
  type RunningService,
} from "./helpers/service.ts";

const KEY_A = "sk-test-alpha-6f1c2a9e8d7b4c3a";
const KEY_B = "sk-test-bravo-0b9e8d7c6a5f4e3d";

const openaiInput = {
  name: "Relay One",
  type: "openai",
  baseUrl: "https://relay-one.example/v1",
  model: "gpt-image-2",
  mode: "normal",
  apiKey: KEY_A,
};

let service: RunningService;
before(async () => {
  service = await startService();
});
after(() => service.stop());

test("a created profile is answered with hasApiKey and without its key, and listed", async () => {
  const answer = await api(service, "POST", "/api/provider-profiles", { json: openaiInput });
  assert.equal(answer.status, 200);
  const { id, ...rest } = answer.body.profile;
  assert.equal(typeof id, "string");
  assert.deepEqual(rest, {
    name: "Relay One",
    type: "openai",
    baseUrl: "https://relay-one.example/v1",
    model: "gpt-image-2",
    mode: "normal",
    hasApiKey: true,
  });
  const list = await api(service, "GET", "/api/provider-profiles");
  assert.equal(list.status, 200);
  assert.deepEqual(
    list.body.profiles.find((profile: any) => profile.id === id),
    answer.body.profile,
  );
});

test("names, URLs and models are trimmed; profiles list in creation order", async () => {
  const first = await createProfile(service, {
    ...openaiInput,
    name: "  Order A  ",
    baseUrl: " https://a.example/v1 ",
    model: " gpt-image-2 ",
  });
  const second = await createProfile(service, {
    ...openaiInput,
    name: "Order B",
    type: "gemini",
    model: "gemini-3.1-flash-image",
  });
  assert.equal(first.name, "Order A");
  assert.equal(first.baseUrl, "https://a.example/v1");
  assert.equal(first.model, "gpt-image-2");
  const ids = (await api(service, "GET", "/api/provider-profiles")).body.profiles.map(
    (profile: any) => profile.id,
  );
  assert.ok(ids.indexOf(first.id) < ids.indexOf(second.id));
});

test("an update without a key, or with a blank one, keeps the stored key; a new key replaces it", async () => {
  const created = await createProfile(service, openaiInput);
  const { apiKey: _drop, ...withoutKey } = openaiInput;
  for (const body of [
    { ...withoutKey, name: "Renamed" },
    { ...withoutKey, name: "Renamed", apiKey: "   " },
    { ...withoutKey, name: "Renamed", apiKey: null },
  ]) {
    const answer = await api(service, "PUT", `/api/provider-profiles/${created.id}`, { json: body });
    assert.equal(answer.status, 200, answer.text);
    assert.equal(answer.body.profile.name, "Renamed");
    assert.equal(answer.body.profile.hasApiKey, true);
  }
  const replaced = await api(service, "PUT", `/api/provider-profiles/${created.id}`, {
    json: { ...openaiInput, apiKey: KEY_B, mode: "adb" },
  });
  assert.equal(replaced.status, 200);
  assert.deepEqual(replaced.body.profile, { ...created, mode: "adb" });
});

test("a profile created without a key has none", async () => {
  const { apiKey: _drop, ...withoutKey } = openaiInput;
  const created = await createProfile(service, withoutKey);
  assert.equal(created.hasApiKey, false);
});

test("delete answers a JSON body and the profile is gone", async () => {
  const created = await createProfile(service, openaiInput);
  const answer = await api(service, "DELETE", `/api/provider-profiles/${created.id}`);
  assert.equal(answer.status, 200);
  assert.equal(answer.body.deleted, true);
  const ids = (await api(service, "GET", "/api/provider-profiles")).body.profiles.map(
    (profile: any) => profile.id,
  );
  assert.ok(!ids.includes(created.id));
});

test("unknown ids answer 404 with an error body", async () => {
  for (const [method, json] of [
    ["PUT", openaiInput],
    ["DELETE", undefined],
  ] as const) {
    const answer = await api(
      service,
      method,
      "/api/provider-profiles/no-such-profile",
      json === undefined ? {} : { json },
    );
    assert.equal(answer.status, 404, method);
    assert.equal(typeof answer.body.error.message, "string");
  }
});

test("invalid input answers 400 with a message naming the problem", async () => {
  const cases: Array<[string, unknown, RegExp]> = [
    ["not an object", [1, 2], /JSON 对象/],
    ["blank name", { ...openaiInput, name: "  " }, /配置名称/],
    ["name not text", { ...openaiInput, name: 42 }, /name/],
    ["unknown type", { ...openaiInput, type: "midjourney" }, /openai 或 gemini/],
    ["missing baseUrl", { ...openaiInput, baseUrl: undefined }, /baseUrl/],
    ["baseUrl not a URL", { ...openaiInput, baseUrl: "relay.example" }, /baseUrl/],
    ["baseUrl not http", { ...openaiInput, baseUrl: "file:///etc/passwd" }, /http/],
    ["blank model", { ...openaiInput, model: "" }, /模型 ID/],
    ["unknown mode", { ...openaiInput, mode: "turbo" }, /normal 或 adb/],
    ["key not text", { ...openaiInput, apiKey: 12345 }, /API Key/],
    ["key with a line break", { ...openaiInput, apiKey: "sk-abc\r\nX-Evil: 1" }, /换行/],
  ];
  for (const [label, body, message] of cases) {
    const answer = await api(service, "POST", "/api/provider-profiles", { json: body });
    assert.equal(answer.status, 400, label);
    assert.match(answer.body.error.message, message, label);
  }
  const broken = await fetch(`${service.url}/api/provider-profiles`, {
    method: "POST",
    headers: { "content-type": "application/json", [TOKEN_HEADER]: TEST_TOKEN },
    body: "{name",
  });
  assert.equal(broken.status, 400);
  assert.match(((await broken.json()) as any).error.message, /JSON/);
});

test("updates are validated like creations", async () => {
  const created = await createProfile(service, openaiInput);
  const answer = await api(service, "PUT", `/api/provider-profiles/${created.id}`, {
    json: { ...openaiInput, type: "other" },
  });
  assert.equal(answer.status, 400);
  const unchanged = (await api(service, "GET", "/api/provider-profiles")).body.profiles.find(
    (profile: any) => profile.id === created.id,
  );
  assert.equal(unchanged.type, "openai");
});

test("unknown routes and methods answer with an error body", async () => {
  const unknown = await api(service, "GET", "/api/nothing-here");
  assert.equal(unknown.status, 404);
  const method = await api(service, "PATCH", "/api/provider-profiles");
  assert.equal(method.status, 405);
  assert.equal(typeof method.body.error.message, "string");
});

test("keys appear in no answer, no output line and nowhere in the database files", async () => {
  assert.equal(findSecret(service, [KEY_A, KEY_B]), undefined);
});

test("profiles and their keys survive a restart", async () => {
  const first = await startService();
  const created = await createProfile(first, openaiInput);
  await first.stop();
  const second = await startService({ dir: first.dir });
  try {
    const listed = (await api(second, "GET", "/api/provider-profiles")).body.profiles;
    assert.deepEqual(listed, [created]);
    assert.equal(findSecret(second, [KEY_A]), undefined);
  } finally {
    await second.stop();
  }
});

test("a damaged or replaced key file is kept aside and the stored keys are reported unreadable, not sent", async () => {
  for (const damage of [Buffer.from("short"), crypto.randomBytes(32)]) {
    const first = await startService();
    const created = await createProfile(first, { ...openaiInput, baseUrl: "http://127.0.0.1:9/v1" });
    await first.stop();
    const keyPath = `${first.dbPath}.key`;
    fs.writeFileSync(keyPath, damage);
    const second = await startService({ dir: first.dir });
    try {
      assert.equal(fs.statSync(keyPath).size, 32);
      assert.equal(
        fs.readdirSync(first.dir).some((file) => file.includes(".key.damaged-")),
        damage.length !== 32,
      );
      const answer = await api(second, "POST", "/api/images/generate", {
        form: jobForm({ profileId: created.id }),
      });
      assert.equal(answer.status, 400);
      assert.match(answer.body.error.message, /无法读取.*API Key/);
      // A new key makes the profile usable again.
      const { apiKey: _drop, ...rest } = openaiInput;
      assert.equal(
        (
          await api(second, "PUT", `/api/provider-profiles/${created.id}`, {
            json: { ...rest, apiKey: KEY_B },
          })
        ).status,
        200,
      );
      const retry = await api(second, "POST", "/api/images/generate", {
        form: jobForm({ profileId: created.id }),
      });
      assert.equal(retry.status, 202, retry.text);
    } finally {
      await second.stop();
    }
  }
});

test("a database file that is not a database is kept aside and a new one is started", async () => {
  const dir = tempDir();
  const dbPath = `${dir}/backend.sqlite`;
  fs.writeFileSync(dbPath, "not a database ".repeat(100));
  const service = await startService({ dir });
  try {
    const listed = (await api(service, "GET", "/api/provider-profiles")).body;
    const aside = fs.readdirSync(dir).filter((file) => file.startsWith("backend.sqlite.damaged-"));
    assert.equal(aside.length, 1);
    assert.deepEqual(listed, {
      profiles: [],
      damagedStore: { keptAs: `${dir}/${aside[0]}`, carriedOver: 0 },
    });
    assert.equal(fs.readFileSync(`${dir}/${aside[0]}`, "utf8"), "not a database ".repeat(100));
    assert.ok(service.lines.some((line) => line.includes("is damaged")));
  } finally {
    await service.stop();
  }
});
