import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { defaultParams, type TaskRecord } from "./records";
import { taskRecord } from "../test/enginePage";
import { parseStoredTask } from "./storedTask";
import { filterTasks, localDateString, todayRange } from "./taskQuery";

// Local time must differ from UTC for the date bounds to mean anything; New York also has a 23-hour day.
const previousTz = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "America/New_York";
});
afterAll(() => {
  if (previousTz === undefined) delete process.env.TZ;
  else process.env.TZ = previousTz;
});

function task(id: string, createdAt: number, change: Partial<TaskRecord> = {}): TaskRecord {
  return taskRecord({
    id,
    prompt: "",
    apiProfileId: "p",
    apiProfileName: "P",
    createdAt,
    finishedAt: createdAt,
    elapsed: 0,
    ...change,
  });
}

const ids = (tasks: TaskRecord[]) => tasks.map((t) => t.id);
const noFilter = {
  searchQuery: "",
  filterStatus: "all",
  filterFavorite: false,
  dateRange: { from: "", to: "" },
};

describe("local dates", () => {
  it("runs in a zone away from UTC", () => {
    expect(new Date(Date.UTC(2026, 0, 15)).getTimezoneOffset()).toBe(300);
  });

  it("writes the local calendar date", () => {
    // 02:30 UTC on 2 March is still 1 March in New York.
    expect(localDateString(Date.UTC(2026, 2, 2, 2, 30))).toBe("2026-03-01");
    expect(localDateString(new Date(2026, 0, 5, 12))).toBe("2026-01-05");
    expect(todayRange(new Date(2026, 11, 31, 23, 59))).toEqual({ from: "2026-12-31", to: "2026-12-31" });
  });
});

describe("filterTasks", () => {
  it("sorts newest first and keeps the order of equal times", () => {
    const tasks = [task("a", 10), task("b", 30), task("c", 20), task("d", 30)];
    expect(ids(filterTasks(tasks, noFilter))).toEqual(["b", "d", "c", "a"]);
    expect(ids(tasks)).toEqual(["a", "b", "c", "d"]);
  });

  it("shows exactly the tasks of one local day, its last millisecond included", () => {
    // 8 March 2026 is the 23-hour day on which New York moves its clocks forward.
    const tasks = [
      task("before", new Date(2026, 2, 7, 23, 59, 59, 999).getTime()),
      task("start", new Date(2026, 2, 8, 0, 0, 0, 0).getTime()),
      task("last", new Date(2026, 2, 8, 23, 59, 59, 999).getTime()),
      task("after", new Date(2026, 2, 9, 0, 0, 0, 0).getTime()),
    ];
    const day = { ...noFilter, dateRange: { from: "2026-03-08", to: "2026-03-08" } };
    expect(ids(filterTasks(tasks, day))).toEqual(["last", "start"]);
    expect(ids(filterTasks(tasks, noFilter))).toEqual(["after", "last", "start", "before"]);
  });

  it.each([
    [{ from: "2026-03-08", to: "" }, ["after", "last", "start"]],
    [{ from: "", to: "2026-03-08" }, ["last", "start", "before"]],
    [{ from: "2026-00-08", to: "2026-03-xx" }, ["after", "last", "start", "before"]],
    [{ from: "0-03-08", to: "2026-03" }, ["after", "last", "start", "before"]],
  ])("treats range %j with open or unreadable ends", (dateRange, expected) => {
    const tasks = [
      task("before", new Date(2026, 2, 7, 12).getTime()),
      task("start", new Date(2026, 2, 8, 0).getTime()),
      task("last", new Date(2026, 2, 8, 23, 59, 59, 999).getTime()),
      task("after", new Date(2026, 2, 9, 0).getTime()),
    ];
    expect(ids(filterTasks(tasks, { ...noFilter, dateRange }))).toEqual(expected);
  });

  it("searches the prompt and the params' JSON text, trimmed and ignoring case", () => {
    const tasks = [
      task("png", 3, { prompt: "a cat", params: { ...defaultParams(), output_format: "png" } }),
      task("jpeg", 2, {
        prompt: "A DOG",
        params: { ...defaultParams(), output_format: "jpeg", quality: "high" },
      }),
      parseStoredTask({ ...task("noPrompt", 1), prompt: undefined }) as TaskRecord,
    ];
    expect(ids(filterTasks(tasks, { ...noFilter, searchQuery: " PNG " }))).toEqual(["png", "noPrompt"]);
    expect(ids(filterTasks(tasks, { ...noFilter, searchQuery: "dog" }))).toEqual(["jpeg"]);
    expect(ids(filterTasks(tasks, { ...noFilter, searchQuery: "auto" }))).toEqual([
      "png",
      "jpeg",
      "noPrompt",
    ]);
    expect(ids(filterTasks(tasks, { ...noFilter, searchQuery: "zebra" }))).toEqual([]);
  });

  it("filters by status and favourites", () => {
    const tasks = [
      task("fav", 4, { isFavorite: true }),
      task("unfav", 3, { isFavorite: false }),
      task("running", 2, { status: "running", isFavorite: true }),
      task("error", 1, { status: "error" }),
    ];
    expect(ids(filterTasks(tasks, { ...noFilter, filterFavorite: true }))).toEqual(["fav", "running"]);
    expect(ids(filterTasks(tasks, { ...noFilter, filterStatus: "error" }))).toEqual(["error"]);
    expect(ids(filterTasks(tasks, { ...noFilter, filterStatus: "running", filterFavorite: true }))).toEqual([
      "running",
    ]);
  });

  it("does not crash on a malformed stored task", () => {
    const broken = parseStoredTask({ id: "broken", status: "done" }) as TaskRecord;
    expect(ids(filterTasks([task("ok", 5), broken], { ...noFilter, searchQuery: "x" }))).toEqual([]);
    expect(ids(filterTasks([broken, task("ok", 5)], noFilter))).toEqual(["ok", "broken"]);
  });
});
