import { describe, expect, it } from "vitest";
import { formatElapsed, isLiveTask } from "./formatElapsed";
import type { TaskRecord } from "./records";

type Fields = Partial<
  Pick<TaskRecord, "status" | "createdAt" | "elapsed" | "falRecoverable" | "customRecoverable">
>;

function task(fields: Fields) {
  return { status: "done" as const, createdAt: 10_000, elapsed: null, ...fields } as Pick<
    TaskRecord,
    "status" | "createdAt" | "elapsed" | "falRecoverable" | "customRecoverable"
  >;
}

describe("formatElapsed", () => {
  it.each([
    { name: "7 s", fields: { elapsed: 7_000 }, now: 0, text: "00:07" },
    { name: "65.4 s rounds down", fields: { elapsed: 65_400 }, now: 0, text: "01:05" },
    { name: "minutes beyond two digits", fields: { elapsed: 7_384_000 }, now: 0, text: "123:04" },
    { name: "finished without elapsed", fields: { elapsed: null }, now: 99_000, text: null },
    { name: "stored garbage elapsed", fields: { elapsed: "x" as unknown as number }, now: 0, text: null },
    { name: "negative elapsed", fields: { elapsed: -5_000 }, now: 0, text: "00:00" },
    {
      name: "running counts from creation",
      fields: { status: "running", elapsed: 1_000 },
      now: 75_999,
      text: "01:05",
    },
    {
      name: "running with a clock behind creation",
      fields: { status: "running" },
      now: 5_000,
      text: "00:00",
    },
    {
      name: "recoverable error counts from creation",
      fields: { status: "error", customRecoverable: true, elapsed: 1_000 },
      now: 20_000,
      text: "00:10",
    },
    {
      name: "plain error uses elapsed",
      fields: { status: "error", elapsed: 3_000 },
      now: 90_000,
      text: "00:03",
    },
  ] as { name: string; fields: Fields; now: number; text: string | null }[])(
    "$name",
    ({ fields, now, text }) => {
      expect(formatElapsed(task(fields), now)).toBe(text);
    },
  );

  it("counts a done task with a recoverable flag only on the card's rule", () => {
    const done = task({ status: "done", falRecoverable: true, elapsed: 2_000 });
    expect(isLiveTask(done)).toBe(false);
    expect(formatElapsed(done, 40_000)).toBe("00:02");
    expect(formatElapsed(done, 40_000, { countRecoverable: true })).toBe("00:30");
  });
});
