import { describe, expect, it } from "vitest";
import type { TaskRecord } from "./records";
import { HistoryIndex } from "./historyIndex";
import { filterTasks, HistoryQuery } from "./taskQuery";
import { indexOfTask, pageSummariesOf, summaryOf, type TaskSummary } from "./taskSummary";
import { taskRecord } from "../test/testTasks";

/** A record whose params hold no letters, so that only its prompt can match a search. */
function record(fields: Partial<TaskRecord>): TaskRecord {
  return taskRecord({
    id: "t",
    prompt: "a fox",
    params: {} as TaskRecord["params"],
    createdAt: 5,
    ...fields,
  });
}

const CASES: [string, Partial<TaskRecord>][] = [
  ["done with outputs", { status: "done", outputImages: ["a", "b", "c"] }],
  ["running, a favourite", { status: "running", isFavorite: true }],
  ["failed with a mask", { status: "error", maskTargetImageId: "in", maskImageId: "mask" }],
  ["a mask without its target", { maskImageId: "mask" }],
  ["a status the page does not know", { status: "queued" as TaskRecord["status"] }],
  ["many outputs", { outputImages: Array.from({ length: 5000 }, (_, n) => `o${n}`) }],
  ["an empty prompt and an empty id", { id: "", prompt: "" }],
  ["texts beyond Latin-1", { id: "任务-1", prompt: "一只狐狸 🦊" }],
];

function fieldsOf(summary: TaskSummary) {
  return {
    id: summary.id,
    createdAt: summary.createdAt,
    status: summary.status,
    isFavorite: summary.isFavorite,
    prompt: summary.prompt,
    params: summary.params,
    outputCount: summary.outputCount,
    maskTargetImageId: summary.maskTargetImageId,
    maskImageId: summary.maskImageId,
  };
}

describe("a task's summary", () => {
  it.each(CASES)("reads as its record: %s", (_name, fields) => {
    const task = record(fields);
    const summary = summaryOf(task);
    expect(fieldsOf(summary)).toEqual({
      id: task.id,
      createdAt: task.createdAt,
      status: task.status,
      isFavorite: task.isFavorite === true,
      prompt: task.prompt,
      params: task.params,
      outputCount: task.outputImages.length,
      maskTargetImageId: task.maskTargetImageId,
      maskImageId: task.maskImageId,
    });
    expect(summaryOf(task)).toBe(summary);
  });

  it("reads the same from a page's joined texts, for every task of the page", () => {
    const tasks = CASES.map(([, fields], index) => record({ id: `t${index}`, ...fields }));
    const page = pageSummariesOf(tasks);
    expect(page.map(fieldsOf)).toEqual(tasks.map((task) => fieldsOf(summaryOf(task))));
  });
});

describe("searching a page's summaries", () => {
  // Case pairs whose lower case depends on what stands around a letter (a final capital sigma), changes a
  // text's length (dotted capital I), or has no single-letter upper case (sharp s, ligatures, digraphs). Each
  // page is laid out as a history page is, its prompts one after another.
  const pages: { name: string; prompts: string[]; queries: string[] }[] = [
    {
      name: "Greek final sigma",
      prompts: ["ΟΔΟΣ", "ΑΘΗΝΑ", "ΟΔΟΣ seeded", "ΣΟΦΙΑ"],
      queries: ["ΟΔΟΣ", "οδος", "οδοσ", "σοφια", "ΣΟΦΙΑ", "ος α"],
    },
    { name: "Greek final sigma before Latin", prompts: ["ΟΔΟΣ", "seeded task 1"], queries: ["οδος", "ΟΔΟΣ"] },
    {
      name: "Turkish dotted and dotless I",
      prompts: ["İSTANBUL", "ıslak", "ISLAK"],
      queries: ["i̇stanbul", "İstanbul", "istanbul", "ıslak", "ISLAK", "islak"],
    },
    {
      name: "German sharp s",
      prompts: ["STRASSE", "Straße", "ẞ GROSS"],
      queries: ["straße", "STRASSE", "ß", "ss", "ẞ"],
    },
    {
      name: "ligatures and digraphs",
      prompts: ["ﬁsh", "FISH", "ǅemal", "ǄEMAL"],
      queries: ["ﬁ", "FI", "fish", "ǆ", "Ǆ", "ǅ"],
    },
    {
      name: "plain and mixed case",
      prompts: ["A Red FOX", "plain"],
      queries: ["red fox", "PLAIN", "zzz", "a"],
    },
  ];
  const cases = pages.flatMap((page) =>
    page.queries.map((query) => [page.name, query, page.prompts] as const),
  );

  it.each(cases)(
    "%s: %s finds the tasks whose prompt, lower-cased by itself, holds it",
    (_name, query, prompts) => {
      const tasks = prompts.map((prompt, index) =>
        record({ id: `t${index}`, prompt, createdAt: 100 - index }),
      );
      const lowered = query.trim().toLowerCase();
      const expected = tasks
        .filter((task) => task.prompt.toLowerCase().includes(lowered))
        .map((task) => task.id);
      const page = pageSummariesOf(tasks);
      expect(filterTasks(page, { searchQuery: query }).map((task) => task.id)).toEqual(expected);
      expect(
        new HistoryQuery<TaskSummary>()
          .run(new HistoryIndex(page), { searchQuery: query })
          .map((task) => task.id),
      ).toEqual(expected);
      expect(filterTasks(tasks.map(summaryOf), { searchQuery: query }).map((task) => task.id)).toEqual(
        expected,
      );
    },
  );
});

describe("finding a task by id", () => {
  // Ids that begin or end like their neighbours', and the empty id.
  const ids = ["t1", "t10", "t", "", "1", "t1x"];
  const tasks = ids.map((id) => record({ id }));

  it.each([
    ["page summaries", () => pageSummariesOf(tasks)],
    ["record summaries", () => tasks.map(summaryOf)],
  ])("answers only the task with exactly that id among %s", (_kind, make) => {
    const list = make();
    for (const [index, id] of ids.entries()) {
      expect(indexOfTask(list, id)).toBe(index);
      expect(list.filter((task) => task.hasId(id))).toEqual([list[index]]);
    }
    expect(indexOfTask(list, "t2")).toBe(-1);
    expect(indexOfTask(list, "t10 ")).toBe(-1);
  });
});
