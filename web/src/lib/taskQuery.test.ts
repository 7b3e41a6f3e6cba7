import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { defaultParams, type TaskRecord } from "./records";
import { taskRecord } from "../test/testTasks";
import { parseStoredTask } from "./storedTask";
import { HistoryIndex } from "./historyIndex";
import { pageSummariesOf, summaryOf, type TaskSummary } from "./taskSummary";
import { HistoryQuery, filterTasks, localDateString, type TaskFilter } from "./taskQuery";
import { todayRange } from "./taskQuery";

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
const noFilter: Required<TaskFilter> = {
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

/** The history filter as plainly as it can be said: sort a copy, then test every task. */
function plainFilter(tasks: readonly TaskRecord[], filter: Required<TaskFilter>): string[] {
  const query = filter.searchQuery.trim().toLowerCase();
  const day = (text: string, end: boolean) => {
    const [y, m, d] = text.split("-").map(Number);
    return y && m && d
      ? new Date(y, m - 1, d, end ? 23 : 0, end ? 59 : 0, end ? 59 : 0, end ? 999 : 0).getTime()
      : null;
  };
  const start = day(filter.dateRange?.from ?? "", false);
  const end = day(filter.dateRange?.to ?? "", true);
  return [...tasks]
    .sort((a, b) => b.createdAt - a.createdAt)
    .filter(
      (task) =>
        (start === null || task.createdAt >= start) &&
        (end === null || task.createdAt <= end) &&
        (!filter.filterFavorite || task.isFavorite === true) &&
        (filter.filterStatus === "all" || filter.filterStatus === task.status) &&
        (query === "" ||
          task.prompt.toLowerCase().includes(query) ||
          JSON.stringify(task.params).toLowerCase().includes(query)),
    )
    .map((task) => task.id);
}

const DAY = 24 * 3600 * 1000;
const march = (day: number, hour = 12) => new Date(2026, 2, day, hour).getTime();

/** Task n of a history of pages: older as n grows, every third a favourite, every fifth failed. */
function historyTask(n: number): TaskRecord {
  return task(`t${n}`, march(20) - n * (DAY / 10), {
    prompt: n % 4 === 0 ? `Task ${n} RED fox` : `task ${n} blue bird`,
    params: { ...defaultParams(), quality: n % 7 === 0 ? "high" : "auto" },
    isFavorite: n % 3 === 0,
    status: n % 5 === 0 ? "error" : "done",
  });
}
const page = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => historyTask(from + i));

describe("HistoryQuery", () => {
  // Each step changes the list or the filter as the page does; after each, the query must answer
  // exactly what the plain filter answers.
  type Step = {
    name: string;
    history?: (listed: HistoryIndex<TaskRecord>) => HistoryIndex<TaskRecord>;
    filter?: Partial<TaskFilter>;
  };
  /** A page of older tasks listed after the others, as the start-up load lists it. */
  const older = (tasks: TaskRecord[]) => (listed: HistoryIndex<TaskRecord>) => listed.withOlder(tasks);
  /** A list made anew from the listed one, as a change of a task or a deletion makes it. */
  const changed =
    (change: (listed: readonly TaskRecord[]) => TaskRecord[]) => (listed: HistoryIndex<TaskRecord>) =>
      new HistoryIndex(change(listed.tasks));
  const steps: Step[] = [
    { name: "the first page", history: () => new HistoryIndex(page(0, 30)) },
    { name: "typing t", filter: { searchQuery: "t" } },
    { name: "typing task 1", filter: { searchQuery: "task 1" } },
    { name: "typing task 12", filter: { searchQuery: "task 12" } },
    { name: "an older page arrives", history: older(page(30, 130)) },
    { name: "another page, while searching", history: older(page(130, 200)) },
    { name: "backspace", filter: { searchQuery: "task 1" } },
    { name: "upper case and blanks", filter: { searchQuery: "  RED FOX " } },
    { name: "search in params", filter: { searchQuery: '"quality":"high"' } },
    { name: "favourites", filter: { searchQuery: "", filterFavorite: true } },
    { name: "a page arrives with favourites on", history: older(page(200, 260)) },
    { name: "a search every task passes", filter: { filterFavorite: false, searchQuery: "task" } },
    {
      name: "a page with a task that search does not pass",
      history: older([
        ...page(260, 263),
        task("plain", march(20) - 263.5 * (DAY / 10), { prompt: "a plain one" }),
        ...page(264, 266),
      ]),
    },
    { name: "the search emptied", filter: { filterFavorite: true, searchQuery: "" } },
    { name: "failed ones", filter: { filterFavorite: false, filterStatus: "error" } },
    {
      name: "a date range",
      filter: { filterStatus: "all", dateRange: { from: "2026-03-15", to: "2026-03-18" } },
    },
    {
      name: "a task changed: its prompt and params",
      history: changed((listed) =>
        listed.map((t) =>
          t.id === "t150" ? { ...t, prompt: "Zebra", params: { ...t.params, quality: "low" } } : t,
        ),
      ),
      filter: { dateRange: { from: "", to: "" }, searchQuery: "zebra" },
    },
    { name: "the changed params are searched", filter: { searchQuery: '"quality":"low"' } },
    { name: "a task deleted", history: changed((listed) => listed.filter((t) => t.id !== "t150")) },
    {
      name: "a new task in front, out of order pages after it",
      history: changed((listed) => [
        task("new", march(21), { prompt: "task new" }),
        ...listed.slice(100),
        ...listed.slice(0, 100),
      ]),
      filter: { searchQuery: "task" },
    },
    { name: "an empty search", filter: { searchQuery: "" } },
  ];

  it("answers what the plain filter answers after every step", () => {
    const query = new HistoryQuery<TaskRecord>();
    let history = new HistoryIndex<TaskRecord>([]);
    const filter: Required<TaskFilter> = { ...noFilter };
    for (const step of steps) {
      if (step.history) history = step.history(history);
      const tasks = history.tasks;
      Object.assign(filter, step.filter);
      expect(ids([...query.run(history, filter)]), step.name).toEqual(plainFilter(tasks, filter));
      expect(ids(filterTasks(tasks, filter)), step.name).toEqual(plainFilter(tasks, filter));
    }
  });

  it("answers the same list for the same inputs, and filterTasks a list of its own", () => {
    const tasks = page(0, 10);
    const history = new HistoryIndex(tasks);
    const query = new HistoryQuery();
    const first = query.run(history, noFilter);
    expect(query.run(history, { ...noFilter })).toBe(first);
    expect(filterTasks(tasks, noFilter)).not.toBe(tasks);
    expect(query.run(new HistoryIndex([...tasks]), noFilter)).not.toBe(first);
    // A search every task passes changes nothing the views see.
    expect(query.run(history, { ...noFilter, searchQuery: "task" })).toBe(first);
  });

  it("makes each task's search text once, when a search first needs it: typing reads no params again", () => {
    const stringify = vi.spyOn(JSON, "stringify");
    const history = new HistoryIndex(page(0, 50)).withOlder(page(50, 100));
    const query = new HistoryQuery();
    try {
      // Listing the tasks and showing them unsearched makes no search text.
      query.run(history, noFilter);
      expect(stringify).not.toHaveBeenCalled();
      // Another view's search makes the list's texts, which every view of it reads from then on.
      new HistoryQuery().run(history, { ...noFilter, searchQuery: "x" });
      expect(stringify).toHaveBeenCalled();
      stringify.mockClear();
      for (const text of ["t", "ta", "task", "task 1", "task 12", "task 1", "auto"]) {
        query.run(history, { ...noFilter, searchQuery: text });
      }
      expect(stringify).not.toHaveBeenCalled();
    } finally {
      stringify.mockRestore();
    }
  });

  it("looks into each distinct params text once a keystroke", () => {
    // Two params texts among 100 tasks; a search no prompt holds must read each of them, not each task's.
    const history = new HistoryIndex(page(0, 50)).withOlder(page(50, 100));
    const query = new HistoryQuery();
    query.run(history, noFilter);
    const includes = vi.spyOn(String.prototype, "includes");
    try {
      expect(query.run(history, { ...noFilter, searchQuery: '"quality":"high"' })).toHaveLength(15);
      expect(includes.mock.calls.length).toBeLessThanOrEqual(history.tasks.length + 2);
    } finally {
      includes.mockRestore();
    }
  });

  it("neither sorts nor copies a list that is in order", () => {
    const history = new HistoryIndex(page(0, 20)).withOlder(page(20, 40));
    const sort = vi.spyOn(Array.prototype, "sort");
    try {
      expect(new HistoryQuery().run(history, noFilter)).toBe(history.tasks);
      expect(sort).not.toHaveBeenCalled();
    } finally {
      sort.mockRestore();
    }
  });
});

describe("HistoryQuery over random histories", () => {
  /** A small seeded random source (mulberry32), so that a failing sequence can be run again. */
  function randomSource(seed: number): () => number {
    let state = seed >>> 0;
    return () => {
      state = (state + 0x6d2b79f5) >>> 0;
      let value = state;
      value = Math.imul(value ^ (value >>> 15), value | 1);
      value ^= value + Math.imul(value ^ (value >>> 7), value | 61);
      return ((value ^ (value >>> 14)) >>> 0) / 2 ** 32;
    };
  }

  // Prompts whose lower case is tricky when a page's prompts are lower-cased joined, and searches that
  // hit prompts, params, both or nothing.
  const PROMPTS = [
    "Task RED fox",
    "task blue bird",
    "ΟΔΟΣ",
    "ΣΟΦΙΑ seeded",
    "İSTANBUL",
    "Straße",
    "plain",
    "",
  ];
  const QUERIES = [
    "",
    "t",
    "ta",
    "task",
    "task r",
    "red",
    "ΟΔ",
    "οδος",
    "σοφια",
    "i̇st",
    "ss",
    '"quality":"high"',
  ];
  const QUALITIES = ["auto", "high", "low"] as const;
  const RANGES = [
    { from: "", to: "" },
    { from: "2026-03-10", to: "" },
    { from: "", to: "2026-03-12" },
    { from: "2026-03-09", to: "2026-03-11" },
  ];
  type Listed = TaskSummary | TaskRecord;
  const listedIds = (tasks: readonly Listed[]) => tasks.map((t) => t.id);

  it.each([1, 2, 3, 4, 5, 6, 7, 8])("answers the plain filter after every step (seed %i)", (seed) => {
    const random = randomSource(seed);
    const pick = <T>(items: readonly T[]): T => items[Math.floor(random() * items.length)];
    let made = 0;
    // New tasks get later times and older pages earlier ones; some share a time with their neighbour.
    let newest = march(12);
    let oldest = march(12);
    const record = (createdAt: number): TaskRecord =>
      task(`r${made++}`, createdAt, {
        prompt: `${pick(PROMPTS)} ${made}`,
        params: { ...defaultParams(), quality: pick(QUALITIES) },
        isFavorite: random() < 0.3,
        status: pick(["done", "error", "running"] as const),
      });
    const olderPage = (): TaskRecord[] =>
      Array.from({ length: 1 + Math.floor(random() * 40) }, () => {
        if (random() < 0.8) oldest -= Math.floor(random() * DAY);
        // Now and then a task older than the page's next one: the page is then out of order.
        return record(random() < 0.05 ? oldest - DAY : oldest);
      });
    const asRecord = (listed: Listed): TaskRecord =>
      task(listed.id, listed.createdAt, {
        prompt: listed.prompt,
        params: listed.params,
        isFavorite: listed.isFavorite,
        status: listed.status,
      });

    // Every view of the list holds its own query: the grid sees every step, the batch bar only some.
    const everyStep = new HistoryQuery<Listed>();
    const someSteps = new HistoryQuery<Listed>();
    let history = new HistoryIndex<Listed>(pageSummariesOf(olderPage()));
    const filter: Required<TaskFilter> = { ...noFilter };
    for (let step = 0; step < 120; step++) {
      const tasks = history.tasks;
      const roll = random();
      let name: string;
      if (roll < 0.2) {
        name = "an older page";
        history = history.withOlder(pageSummariesOf(olderPage()));
      } else if (roll < 0.3 && tasks.length > 0) {
        name = "a task changed in its place";
        const at = Math.floor(random() * tasks.length);
        const before = asRecord(tasks[at]);
        const after = summaryOf({
          ...before,
          prompt: random() < 0.5 ? `${pick(PROMPTS)} changed` : before.prompt,
          isFavorite: !before.isFavorite,
          status: pick(["done", "error"] as const),
        });
        history = new HistoryIndex(tasks.map((listed, index) => (index === at ? after : listed)));
      } else if (roll < 0.37 && tasks.length > 0) {
        name = "a task deleted";
        const at = Math.floor(random() * tasks.length);
        history = new HistoryIndex(tasks.filter((_, index) => index !== at));
      } else if (roll < 0.45) {
        name = "a new task in front";
        if (random() < 0.8) newest += Math.floor(random() * DAY);
        history = new HistoryIndex([summaryOf(record(newest)), ...tasks]);
      } else if (roll < 0.48) {
        name = "a list out of order";
        history = new HistoryIndex([...tasks].sort(() => random() - 0.5));
      } else if (roll < 0.75) {
        name = "typing";
        filter.searchQuery =
          random() < 0.5 ? `${filter.searchQuery}${pick(["a", "s", " ", "r"])}` : pick(QUERIES);
      } else if (roll < 0.85) {
        name = "a backspace";
        filter.searchQuery = filter.searchQuery.slice(0, -1);
      } else {
        name = "the filter bar";
        filter.filterStatus = pick(["all", "all", "done", "error", "running"] as const);
        filter.filterFavorite = random() < 0.3;
        filter.dateRange = pick(RANGES);
      }
      const label = `step ${step}: ${name}, ${JSON.stringify(filter)}`;
      const expected = plainFilter(history.tasks.map(asRecord), filter);
      expect(listedIds(history.order), label).toEqual(plainFilter(history.tasks.map(asRecord), noFilter));
      expect(listedIds(everyStep.run(history, filter)), label).toEqual(expected);
      if (random() < 0.4) expect(listedIds(someSteps.run(history, filter)), label).toEqual(expected);
    }
  });
});
