import { afterEach, describe, expect, it } from "vitest";
import { clearImageCaches, rememberStoredCardImage } from "../../store/imageCache";
import { summaryOf } from "../../lib/taskSummary";
import { holdTaskRecords } from "../../store/taskRecords";
import { taskRecord } from "../../test/testTasks";
import { FlingOutlines, type OutlineCell } from "./flingOutlines";

const records = Array.from({ length: 12 }, (_, n) =>
  taskRecord({ id: `t${n}`, prompt: n === 5 ? "" : `prompt ${n}`, outputImages: [`img-${n}`] }),
);
// The outlines find a task's picture through the record the page holds.
holdTaskRecords(records);
const tasks = records.map(summaryOf);

/** The cells of tasks `from` to `to` (inclusive) in rows of three, 176 px apart. */
function cells(from: number, to: number, selected: string[] = []): OutlineCell[] {
  return tasks.slice(from, to + 1).map((task, at) => ({
    task,
    isSelected: selected.includes(task.id),
    top: Math.floor((from + at) / 3) * 176,
    left: `${((from + at) % 3) * 100}px`,
    width: "90px",
  }));
}

function shown(container: HTMLElement) {
  return [...container.children].map((wrapper) => ({
    id: (wrapper as HTMLElement).dataset.taskId,
    element: wrapper,
    top: (wrapper as HTMLElement).style.top,
    prompt: wrapper.querySelector("p")!.textContent,
    picture: wrapper.querySelector("img")?.getAttribute("src") ?? null,
    frame: wrapper.querySelector("[data-task-card-outline]")!.className,
  }));
}

afterEach(() => clearImageCaches());

describe("the outlines of a fling", () => {
  it("keeps a task's outline while it stays, refills the outline of one that left, and adds no element", () => {
    const container = document.createElement("div");
    const outlines = new FlingOutlines();
    outlines.show(container, cells(0, 5));
    const first = shown(container);
    expect(first.map((outline) => outline.id)).toEqual(["t0", "t1", "t2", "t3", "t4", "t5"]);
    expect(first.map((outline) => outline.prompt)).toEqual([
      "prompt 0",
      "prompt 1",
      "prompt 2",
      "prompt 3",
      "prompt 4",
      "(无提示词)",
    ]);
    expect(first[3].top).toBe("176px");

    // One row down: the first row leaves, the third comes in in its outlines.
    outlines.show(container, cells(3, 8));
    const next = shown(container);
    expect(next).toHaveLength(6);
    const byId = new Map(next.map((outline) => [outline.id, outline]));
    for (const id of ["t3", "t4", "t5"]) {
      expect(byId.get(id)!.element).toBe(first.find((outline) => outline.id === id)!.element);
    }
    expect(new Set(next.map((outline) => outline.element))).toEqual(
      new Set(first.map((outline) => outline.element)),
    );
    expect(byId.get("t7")).toMatchObject({ prompt: "prompt 7", top: "352px" });

    // Fewer cells: the rest leave the document.
    outlines.show(container, cells(6, 7));
    expect(
      shown(container)
        .map((outline) => outline.id)
        .sort(),
    ).toEqual(["t6", "t7"]);
  });

  it("shows a picture only when the card-image cache holds it, and lets go of it when the outline is refilled", () => {
    rememberStoredCardImage("img-1", { url: "app://localhost/__preview/img-1" });
    const failed = summaryOf({ ...records[2], status: "error" });
    rememberStoredCardImage("img-2", { url: "app://localhost/__preview/img-2" });
    const container = document.createElement("div");
    const outlines = new FlingOutlines();
    outlines.show(container, [...cells(0, 1), { ...cells(2, 2)[0], task: failed }]);
    expect(shown(container).map((outline) => outline.picture)).toEqual([
      null,
      "app://localhost/__preview/img-1",
      null,
    ]);
    const image = container.querySelector("img")!;

    outlines.show(container, cells(3, 5));
    expect(shown(container).map((outline) => outline.picture)).toEqual([null, null, null]);
    expect(image.isConnected).toBe(false);
    expect(image.hasAttribute("src")).toBe(false);
  });

  it("marks the selected tasks' frames and follows a change of the selection", () => {
    const container = document.createElement("div");
    const outlines = new FlingOutlines();
    outlines.show(container, cells(0, 1, ["t1"]));
    expect(shown(container).map((outline) => outline.frame.includes("border-blue-500"))).toEqual([
      false,
      true,
    ]);
    outlines.show(container, cells(0, 1, ["t0"]));
    expect(shown(container).map((outline) => outline.frame.includes("border-blue-500"))).toEqual([
      true,
      false,
    ]);
  });

  it("draws the card's frame, picture pane and prompt", () => {
    rememberStoredCardImage("img-1", { url: "app://localhost/__preview/img-1" });
    const container = document.createElement("div");
    new FlingOutlines().show(container, cells(1, 1, ["t1"]));
    expect(container.innerHTML).toBe(
      '<div class="task-card-wrapper absolute" style="top: 0px; left: 100px; width: 90px;" data-task-id="t1">' +
        '<div data-task-card-outline="t1" class="flex h-40 rounded-xl border bg-white dark:bg-gray-900 border-blue-500">' +
        '<div class="h-full w-40 shrink-0 overflow-hidden rounded-l-[11px] bg-gray-50 dark:bg-gray-800/60">' +
        '<img alt="" draggable="false" class="h-full w-full object-cover" src="app://localhost/__preview/img-1">' +
        "</div>" +
        '<p class="m-3 line-clamp-3 min-w-0 flex-1 break-words text-sm text-gray-800 dark:text-gray-100">prompt 1</p>' +
        "</div></div>",
    );
  });

  it("leaves the document once cleared and comes back in the same elements", () => {
    const container = document.createElement("div");
    const outlines = new FlingOutlines();
    outlines.show(container, cells(0, 2));
    const elements = new Set(shown(container).map((outline) => outline.element));
    outlines.clear();
    expect(container.children).toHaveLength(0);
    outlines.show(container, cells(6, 8));
    expect(new Set(shown(container).map((outline) => outline.element))).toEqual(elements);
    expect(shown(container).map((outline) => outline.id)).toEqual(["t6", "t7", "t8"]);
  });
});
