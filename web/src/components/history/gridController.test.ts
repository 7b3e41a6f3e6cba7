import { afterEach, describe, expect, it, vi } from "vitest";
import { summaryOf, type TaskSummary } from "../../lib/taskSummary";
import { taskRecord } from "../../test/testTasks";
import { FlingOutlines } from "./flingOutlines";
import {
  GridController,
  placeCells,
  type GridCells,
  type GridLayout,
  type GridRow,
  type GridScroll,
} from "./gridController";

const SCREEN = 800;
/** A 160 px card and the 16 px gap below it. */
const PITCH = 176;

const tasks: TaskSummary[] = Array.from({ length: 120 }, (_, n) =>
  summaryOf(taskRecord({ id: `t${n}`, prompt: `prompt ${n}` })),
);

function layoutOf(overrides: Partial<GridLayout<TaskSummary>> = {}): GridLayout<TaskSummary> {
  return { tasks, columns: 3, cardHeight: 160, gap: 16, scrollMargin: 0, selected: new Set(), ...overrides };
}

/** Rows `from` to `to` (inclusive) as the virtualizer gives them, the list `margin` px down the page. */
function rows(from: number, to: number, margin = 0): GridRow[] {
  return Array.from({ length: to - from + 1 }, (_, at) => ({
    index: from + at,
    start: margin + (from + at) * PITCH,
  }));
}

const resting = (offset: number): GridScroll => ({ offset, scrolling: false, screen: SCREEN });
const moving = (offset: number): GridScroll => ({ offset, scrolling: true, screen: SCREEN });

const ids = (cells: readonly { task: { id: string } }[]) => cells.map((cell) => cell.task.id);
const boxIds = (boxes: readonly { id: string }[]) => boxes.map((box) => box.id);
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, at) => `t${from + at}`);

/** A controller over a real outline pool in a detached box, and the renders a grid would commit. */
function grid() {
  const container = document.createElement("div");
  const controller = new GridController<TaskSummary>(new FlingOutlines());
  return {
    container,
    controller,
    /** A render and its commit; answers the render's cells and whether outlines left the document. */
    render(inDocument: GridRow[], scroll: GridScroll, layout = layoutOf()) {
      const cells = controller.cellsOf(inDocument, layout, scroll);
      const freed = controller.commit({ container, layout, cells, scroll });
      return { cells, freed };
    },
    /** The tasks outlined in the box, in the list's order (a reused outline keeps its place in the box). */
    outlined: () =>
      [...container.children]
        .map((wrapper) => (wrapper as HTMLElement).dataset.taskId!)
        .sort((a, b) => Number(a.slice(1)) - Number(b.slice(1))),
    outlineOf: (id: string) => container.querySelector<HTMLElement>(`[data-task-id="${id}"]`)!,
  };
}

afterEach(() => vi.restoreAllMocks());

describe("placing cells", () => {
  const third = "calc((100% - 2rem) / 3)";
  it.each<[string, Partial<GridLayout<TaskSummary>>, GridRow[], [string, number, string, boolean][]]>([
    [
      "three columns side by side, each a third of the width less the gaps",
      {},
      rows(0, 1),
      [
        ["t0", 0, "0", false],
        ["t1", 0, `calc((${third} + 1rem) * 1)`, false],
        ["t2", 0, `calc((${third} + 1rem) * 2)`, false],
        ["t3", PITCH, "0", false],
        ["t4", PITCH, `calc((${third} + 1rem) * 1)`, false],
        ["t5", PITCH, `calc((${third} + 1rem) * 2)`, false],
      ],
    ],
    [
      "the short last row holds what is left",
      { tasks: tasks.slice(0, 5) },
      rows(1, 1),
      [
        ["t3", PITCH, "0", false],
        ["t4", PITCH, `calc((${third} + 1rem) * 1)`, false],
      ],
    ],
    [
      "rows lie where the virtualizer puts them, less the list's distance from the top",
      { scrollMargin: 250 },
      rows(30, 30, 250),
      [
        ["t90", 30 * PITCH, "0", false],
        ["t91", 30 * PITCH, `calc((${third} + 1rem) * 1)`, false],
        ["t92", 30 * PITCH, `calc((${third} + 1rem) * 2)`, false],
      ],
    ],
    [
      "two columns, with the selected marked",
      { columns: 2, selected: new Set(["t5", "t9"]) },
      rows(2, 2),
      [
        ["t4", 2 * PITCH, "0", false],
        ["t5", 2 * PITCH, "calc((calc((100% - 1rem) / 2) + 1rem) * 1)", true],
      ],
    ],
    ["a row past the list has no cells", { tasks: tasks.slice(0, 3) }, rows(1, 2), []],
  ])("%s", (_, layout, inDocument, expected) => {
    const cells = placeCells(inDocument, layoutOf(layout));
    expect(cells.map((cell) => [cell.task.id, cell.top, cell.left, cell.isSelected])).toEqual(expected);
    const columns = layout.columns ?? 3;
    const width = `calc((100% - ${columns - 1}rem) / ${columns})`;
    for (const cell of cells) expect(cell.width).toBe(width);
  });
});

describe("which cards show whole", () => {
  it("outlines only the cards that come in during a fling; a whole card stays whole while it stays", () => {
    const { render, outlined } = grid();
    const oneColumn = layoutOf({ columns: 1 });
    const whole = ({ cells }: { cells: GridCells<TaskSummary> }) => {
      const wholeIds = new Set(ids(cells.whole));
      return [...ids(cells.whole), ...ids(cells.outlined)].sort().map((id) => wholeIds.has(id));
    };
    expect(whole(render(rows(0, 1), resting(0), oneColumn))).toEqual([true, true]);
    expect(whole(render(rows(1, 2), moving(PITCH), oneColumn))).toEqual([true, false]);
    expect(outlined()).toEqual(["t2"]);
    // "t1" is whole still; "t0" left the document and comes back during the fling as an outline.
    expect(whole(render(rows(0, 2), moving(2 * PITCH), oneColumn))).toEqual([false, true, false]);
    expect(outlined()).toEqual(["t0", "t2"]);
    const rested = render(rows(0, 2), resting(2 * PITCH), oneColumn);
    expect(whole(rested)).toEqual([true, true, true]);
    expect([outlined(), rested.freed]).toEqual([[], true]);
    // Nothing was outlined this time, so nothing is let go of.
    expect(render(rows(0, 2), resting(2 * PITCH), oneColumn).freed).toBe(false);
  });

  it("learns nothing from a render that was never committed", () => {
    const { controller, render, outlined } = grid();
    render(rows(0, 4), resting(0));
    // A render that saw a jump, and whose cells were all whole, is dropped before its commit.
    controller.cellsOf(rows(30, 34), layoutOf(), moving(30 * PITCH));
    expect(controller.cellsOf(rows(30, 34), layoutOf(), resting(30 * PITCH)).outlined).toEqual([]);
    // The next step is still a fling step from where the grid was, and only the cards of row 5 are new.
    expect(controller.scrolled(rows(1, 5), moving(PITCH))).toBe(true);
    expect(outlined()).toEqual(range(15, 17));
  });
});

describe("the scrolling between renders", () => {
  it.each<[string, GridScroll[], boolean[], string[]]>([
    ["a fling step is taken without a render", [moving(PITCH)], [true], range(15, 17)],
    [
      "a fling goes on, step after step",
      [moving(PITCH), moving(2 * PITCH), moving(3 * PITCH)],
      [true, true, true],
      range(15, 23),
    ],
    ["a small step asks for a render", [moving(50)], [false], []],
    ["a jump of a screen asks for a render", [moving(SCREEN)], [false], []],
    ["the rest asks for a render", [moving(PITCH), resting(PITCH)], [true, false], range(15, 17)],
    ["a jump during a fling ends it", [moving(PITCH), moving(40 * PITCH)], [true, false], range(15, 17)],
  ])("%s", (_, scrolls, answers, outlinedAfter) => {
    const { controller, render, outlined } = grid();
    render(rows(0, 4), resting(0));
    // The rows in the document follow the offset: the screen's rows from it, no overscan.
    const said = scrolls.map((scroll) => {
      const first = Math.floor(scroll.offset / PITCH);
      return controller.scrolled(rows(first, first + 4), scroll);
    });
    expect(said).toEqual(answers);
    // The whole cards of the last render (rows 0 to 4) stay React's; only the cards that came in are outlined.
    expect(outlined()).toEqual(outlinedAfter);
  });

  it("leaves the grid to render when it has no sized box (the list is empty)", () => {
    const { controller, render, container } = grid();
    render(rows(0, 4), resting(0));
    const empty = layoutOf({ tasks: [] });
    controller.commit({ container: null, layout: empty, cells: null, scroll: resting(0) });
    expect(controller.scrolled(rows(1, 5), moving(PITCH))).toBe(false);
    expect(container.children).toHaveLength(0);
  });
});

describe("the outline pool", () => {
  it("refills the outlines of cards that left on each step, adds no element once it holds a screen, and keeps them for the next fling", () => {
    const { controller, render, outlined, outlineOf, container } = grid();
    render(rows(0, 4), resting(0));
    controller.scrolled(rows(3, 7), moving(3 * PITCH));
    controller.scrolled(rows(6, 10), moving(6 * PITCH));
    expect(outlined()).toEqual(range(18, 32));
    const elements = new Set(container.children);

    const created = vi.spyOn(document, "createElement");
    controller.scrolled(rows(9, 13), moving(9 * PITCH));
    controller.scrolled(rows(12, 16), moving(12 * PITCH));
    expect(created).not.toHaveBeenCalled();
    expect(outlined()).toEqual(range(36, 50));
    expect(new Set(container.children)).toEqual(elements);

    const rested = render(rows(12, 16), resting(12 * PITCH));
    expect([container.children.length, rested.freed]).toEqual([0, true]);

    // The next fling brings the same elements back, refilled.
    render(rows(20, 24), resting(20 * PITCH));
    controller.scrolled(rows(22, 26), moving(22 * PITCH));
    expect(outlined()).toEqual(range(75, 80));
    expect([...container.children].every((wrapper) => elements.has(wrapper))).toBe(true);
    expect(outlineOf("t75").textContent).toBe("prompt 75");
    expect(created).not.toHaveBeenCalled();
  });
});

describe("the layout a render commits", () => {
  it("lays the outlines and the rubber band's boxes out by the columns of the last commit", () => {
    const { controller, render, outlined, outlineOf } = grid();
    render(rows(0, 4), resting(0));
    // The window narrows to two columns: the next render has other cells in the same rows.
    const twoColumns = layoutOf({ columns: 2 });
    const { cells } = render(rows(0, 4), resting(0), twoColumns);
    expect(ids(cells.whole)).toEqual(range(0, 9));

    expect(controller.scrolled(rows(2, 6), moving(2 * PITCH))).toBe(true);
    expect(outlined()).toEqual(range(10, 13));
    // The style the outline took, as the page's own parser writes it back.
    const expected = document.createElement("div").style;
    expected.top = `${5 * PITCH}px`;
    expected.left = "calc((calc((100% - 1rem) / 2) + 1rem) * 1)";
    expected.width = "calc((100% - 1rem) / 2)";
    const { top, left, width } = outlineOf("t11").style;
    expect({ top, left, width }).toEqual({ top: expected.top, left: expected.left, width: expected.width });
    expect(outlineOf("t10").style.left).toBe("0px");

    // 100 px columns 16 px apart from the page's corner: the second card of row 1 is the list's fourth.
    const boxes = controller.cardsInBand(
      { left: 0, top: 0, width: 216 },
      { top: 200, bottom: 300 },
      new Set(),
    );
    expect(boxes).toEqual([
      { id: "t2", box: { left: 0, top: PITCH, right: 100, bottom: PITCH + 160 } },
      { id: "t3", box: { left: 116, top: PITCH, right: 216, bottom: PITCH + 160 } },
    ]);
  });

  it("gives the rubber band the boxes of the list committed last, not of one it saw before", () => {
    const { controller, render } = grid();
    render(rows(0, 4), resting(0));
    const origin = { left: 0, top: 0, width: 332 };
    const band = { top: 0, bottom: 100 };
    expect(boxIds(controller.cardsInBand(origin, band, new Set(["t1"])))).toEqual(["t0", "t2"]);
    const reversed = [...tasks].reverse();
    render(rows(0, 4), resting(0), layoutOf({ tasks: reversed }));
    expect(boxIds(controller.cardsInBand(origin, band, new Set()))).toEqual(["t119", "t118", "t117"]);
  });
});

describe("selection marks on outlines", () => {
  const marked = (outline: HTMLElement) =>
    outline.querySelector("[data-task-card-outline]")!.className.includes("border-blue-500");

  it("follow the selection a render commits during a fling, and the fling's own steps keep them", () => {
    const { controller, render, outlineOf } = grid();
    render(rows(0, 4), resting(0));
    render(rows(1, 5), moving(PITCH), layoutOf({ selected: new Set(["t16"]) }));
    expect(range(15, 17).map((id) => marked(outlineOf(id)))).toEqual([false, true, false]);

    // The selection changes while the page is still flung: the render outlines the same cells, marked anew.
    const { cells } = render(rows(1, 5), moving(PITCH), layoutOf({ selected: new Set(["t15", "t19"]) }));
    expect(ids(cells.outlined)).toEqual(range(15, 17));
    expect(range(15, 17).map((id) => marked(outlineOf(id)))).toEqual([true, false, false]);

    controller.scrolled(rows(2, 6), moving(2 * PITCH));
    expect(range(15, 20).map((id) => marked(outlineOf(id)))).toEqual([
      true,
      false,
      false,
      false,
      true,
      false,
    ]);
  });
});
