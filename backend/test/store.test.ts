// backend.sqlite as the running service keeps it: an answered change survives a kill of the process, and
// a file that cannot be read is kept, told in the profile list answer until a profile is saved again, and
// what can be read of it is carried over.
import assert from "node:assert/strict";
import fs from "node:fs";
import { test } from "node:test";
import { startFakeOpenAi } from "../../e2e/fakeProvider.mjs";
import { openAiProfile } from "./helpers/profiles.ts";
import {
  api,
  createProfile,
  jobForm,
  startService,
  submitJob,
  tempDir,
  waitForJob,
  type RunningService,
} from "./helpers/service.ts";

const KEY_OLD = "sk-test-old-3c2b1a0f9e8d7c6b";
const KEY_NEW = "sk-test-new-5e4d3c2b1a0f9e8d";

/** Kills the service the moment the answer arrived, as a power cut would end it, and starts it again. */
async function killAndRestart(service: RunningService): Promise<RunningService> {
  service.child.kill("SIGKILL");
  await service.exited;
  return startService({ dir: service.dir });
}

test("the service's connection commits with the rollback journal at synchronous EXTRA", async () => {
  const service = await startService();
  try {
    assert.ok(
      service.lines.includes("database commits: journal_mode=delete synchronous=3"),
      service.lines.join("\n"),
    );
  } finally {
    await service.stop();
  }
});

test("a profile created, and a key changed, right before a kill -9 are there after the restart", async () => {
  const provider = await startFakeOpenAi(KEY_NEW);
  let service = await startService();
  try {
    const created = await createProfile(service, openAiProfile(provider, KEY_OLD));
    service = await killAndRestart(service);
    assert.deepEqual((await api(service, "GET", "/api/provider-profiles")).body, { profiles: [created] });

    const { apiKey: _old, ...fields } = openAiProfile(provider, KEY_OLD);
    const edited = await api(service, "PUT", `/api/provider-profiles/${created.id}`, {
      json: { ...fields, apiKey: KEY_NEW },
    });
    assert.equal(edited.status, 200, edited.text);
    service = await killAndRestart(service);
    // The fake provider takes only the new key.
    const job = await waitForJob(service, await submitJob(service, jobForm({ profileId: created.id })));
    assert.equal(job.status, "succeeded", JSON.stringify(job.error));
    assert.equal(provider.requests.at(-1)!.headers.authorization, `Bearer ${KEY_NEW}`);
  } finally {
    await service.stop();
    await provider.close();
  }
});

/** The kept copies of backend.sqlite in the folder. */
function keptCopies(dir: string): string[] {
  return fs.readdirSync(dir).filter((file) => /^backend\.sqlite\.damaged-\d+$/.test(file));
}

test("a damaged backend.sqlite is kept as it was, named in the profile list answer, and its readable profiles are carried over", async (t) => {
  const provider = await startFakeOpenAi(KEY_OLD);
  t.after(() => provider.close());
  // Thirty profiles fill several pages of the table; losing the file's last page loses some of them.
  const first = await startService();
  const originals: Array<{ id: string; name: string }> = [];
  for (let index = 0; index < 30; index++) {
    originals.push(
      await createProfile(
        first,
        openAiProfile(provider, KEY_OLD, { name: `Relay ${String(index).padStart(2, "0")}` }),
      ),
    );
  }
  await first.stop();
  const fullSize = fs.statSync(first.dbPath).size;
  const pageSize = 4096;
  assert.ok(fullSize >= 4 * pageSize, `the database holds ${fullSize} bytes`);

  const damages: Array<{ name: string; damage: (dbPath: string) => void; readable: "none" | "some" }> = [
    {
      name: "a file that is not a database",
      damage: (p) => fs.writeFileSync(p, "not a database ".repeat(500)),
      readable: "none",
    },
    { name: "a file cut inside its header", damage: (p) => fs.truncateSync(p, 60), readable: "none" },
    {
      name: "a file that lost its last page",
      damage: (p) => fs.truncateSync(p, fullSize - pageSize),
      readable: "some",
    },
  ];
  for (const { name, damage, readable } of damages) {
    await t.test(name, async () => {
      const dir = tempDir();
      fs.copyFileSync(first.dbPath, `${dir}/backend.sqlite`);
      fs.copyFileSync(`${first.dbPath}.key`, `${dir}/backend.sqlite.key`);
      damage(`${dir}/backend.sqlite`);
      const damagedBytes = fs.readFileSync(`${dir}/backend.sqlite`);
      const service = await startService({ dir });
      try {
        const answer = (await api(service, "GET", "/api/provider-profiles")).body;
        const kept = keptCopies(dir);
        assert.equal(kept.length, 1);
        assert.deepEqual(answer.damagedStore, {
          keptAs: `${dir}/${kept[0]}`,
          carriedOver: answer.profiles.length,
        });
        assert.ok(
          fs.readFileSync(`${dir}/${kept[0]}`).equals(damagedBytes),
          "the kept copy is the file as found",
        );
        assert.ok(service.lines.some((line) => line.includes("is damaged") && line.includes(kept[0]!)));

        if (readable === "none") {
          assert.deepEqual(answer.profiles, []);
        } else {
          assert.ok(
            answer.profiles.length > 0 && answer.profiles.length < originals.length,
            `${answer.profiles.length} carried over`,
          );
          // Each carried profile is one of the originals, whole, in creation order, and its key still works.
          const byId = new Map(originals.map((profile) => [profile.id, profile]));
          assert.deepEqual(
            answer.profiles,
            answer.profiles.map((profile: { id: string }) => byId.get(profile.id)),
          );
          const names = answer.profiles.map((profile: { name: string }) => profile.name);
          assert.deepEqual(names, [...names].sort());
          const job = await waitForJob(
            service,
            await submitJob(service, jobForm({ profileId: answer.profiles[0].id })),
          );
          assert.equal(job.status, "succeeded", JSON.stringify(job.error));
        }

        // The new database is sound, and it keeps the notice over a restart (the user may not have opened
        // the settings yet) until a profile is saved, which the user does where the notice shows.
        let again = await killAndRestart(service);
        try {
          assert.deepEqual((await api(again, "GET", "/api/provider-profiles")).body, answer);
          assert.equal(keptCopies(dir).length, 1);
          const added = await createProfile(
            again,
            openAiProfile(provider, KEY_OLD, { name: "Entered again" }),
          );
          assert.deepEqual((await api(again, "GET", "/api/provider-profiles")).body, {
            profiles: [...answer.profiles, added],
          });
          again = await killAndRestart(again);
          assert.deepEqual((await api(again, "GET", "/api/provider-profiles")).body, {
            profiles: [...answer.profiles, added],
          });
          assert.equal(keptCopies(dir).length, 1);
        } finally {
          await again.stop();
        }
      } finally {
        await service.stop();
      }
    });
  }
});
