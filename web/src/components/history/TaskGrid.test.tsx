import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setImageCacheSource, type ImageCacheSource } from "../../store/imageCache";
import type { TaskRecord } from "../../lib/records";
import { summaryOf } from "../../lib/taskSummary";
import { useAppStore } from "../../store/appStore";
import { openEnginePage, type EnginePage } from "../../test/enginePage";
import { taskRecord } from "../../test/testTasks";
import { Mouse, scrollWindowTo, trackWindowScrolling } from "../../test/user";
import { TaskFilterBar } from "./TaskFilterBar";
import { DELETE_TASK_MESSAGE, HISTORY_LOADING_TEXT, TaskGrid } from "./TaskGrid";

let page: EnginePage;

beforeEach(() => {
  page = openEnginePage();
  useAppStore.setState({ taskDateRange: { from: "", to: "" } });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  scrollWindowTo(0);
  document.body.className = "";
  page.close();
});

function state() {
  return useAppStore.getState();
}

/** Tasks a (newest) to d, created one second apart. */
function seedTasks(count = 4): TaskRecord[] {
  const tasks = Array.from({ length: count }, (_, index) =>
    taskRecord({ id: "abcdefgh"[index], prompt: `prompt ${index}`, createdAt: 10_000 - index * 1_000 }),
  );
  act(() => state().setTasks([...tasks].reverse()));
  return tasks;
}

/** Gives an element a fixed box in page coordinates; its client box follows the window's scrolling. */
function placeAtPage(element: Element, left: number, top: number, width = 100, height = 100) {
  element.getBoundingClientRect = () => {
    const x = left - (window.scrollX || 0);
    const y = top - (window.scrollY || 0);
    return {
      left: x,
      top: y,
      right: x + width,
      bottom: y + height,
      x,
      y,
      width,
      height,
      toJSON: () => ({}),
    } as DOMRect;
  };
}

/** The page around the grid: the shell's surface with the filter bar, the grid and a stand-in composer. */
function showGrid() {
  const view = render(
    <main data-drag-select-surface style={{ minHeight: 2000 }}>
      <TaskFilterBar />
      <TaskGrid />
      <div data-input-bar>
        <span data-testid="composer">composer</span>
      </div>
      <div data-testid="empty-spot">empty</div>
    </main>,
  );
  layOut();
  return view;
}

/** Cards three to a row: 100 px wide with 10 px gaps, rows 110 px apart from y = 100. */
function layOut() {
  wrappers().forEach((wrapper, index) =>
    placeAtPage(wrapper, (index % 3) * 110, 100 + Math.floor(index / 3) * 110),
  );
}

function wrappers(): HTMLElement[] {
  return Array.from(document.querySelectorAll<HTMLElement>(".task-card-wrapper"));
}
function cardBody(id: string): HTMLElement {
  return document.querySelector<HTMLElement>(
    `.task-card-wrapper[data-task-id="${id}"] [data-task-card-body]`,
  )!;
}
function dragging() {
  return (
    document.body.classList.contains("drag-selecting") && document.body.classList.contains("select-none")
  );
}
function rectangle() {
  return document.querySelector<HTMLElement>("[data-selection-rectangle]");
}

describe("visible list", () => {
  it("shows the filtered tasks newest first, in wrappers that carry their ids", () => {
    seedTasks(4);
    showGrid();
    expect(wrappers().map((wrapper) => wrapper.getAttribute("data-task-id"))).toEqual(["a", "b", "c", "d"]);
    act(() => state().setSearchQuery("prompt 2"));
    expect(wrappers().map((wrapper) => wrapper.getAttribute("data-task-id"))).toEqual(["c"]);
  });

  it.each([
    { name: "no tasks at all", setup: {}, text: "输入提示词开始生成图片" },
    {
      name: "a status filter alone",
      setup: { filterStatus: "error" as const },
      text: "输入提示词开始生成图片",
    },
    {
      name: "a date range alone",
      setup: { taskDateRange: { from: "2030-01-01", to: "" } },
      text: "输入提示词开始生成图片",
    },
    { name: "a search with no match", setup: { searchQuery: "zebra" }, text: "没有找到匹配的记录" },
    {
      name: "a blank search with an empty date range",
      setup: { searchQuery: "   ", taskDateRange: { from: "2030-01-01", to: "" } },
      text: "没有找到匹配的记录",
    },
    { name: "favourites only", setup: { filterFavorite: true }, text: "没有找到匹配的记录" },
  ])("an empty grid after $name reads its text", ({ name, setup, text }) => {
    if (name !== "no tasks at all") seedTasks(2);
    act(() => useAppStore.setState(setup));
    render(<TaskGrid />);
    expect(screen.getByText(text)).toBeTruthy();
  });
});

describe("a task whose record the page does not hold", () => {
  it("shows its frame and prompt at once, reads the record with its neighbours', and then the whole card", async () => {
    const records = Array.from({ length: 3 }, (_, index) =>
      taskRecord({ id: `old-${index}`, prompt: `old prompt ${index}`, createdAt: 5_000 - index }),
    );
    for (const record of records) page.native.seedTask(record);
    act(() => state().setTaskList(records.map(summaryOf)));
    render(<TaskGrid />);
    const pending = [...document.querySelectorAll("[data-task-card-pending]")];
    expect(pending.map((card) => card.textContent)).toEqual(["old prompt 0", "old prompt 1", "old prompt 2"]);

    await waitFor(() => expect(document.querySelectorAll("[data-task-card]")).toHaveLength(3));
    expect(document.querySelector("[data-task-card-pending]")).toBeNull();
    expect(page.native.callsOf("get_tasks").map((call) => call.args.ids)).toEqual([
      ["old-0", "old-1", "old-2"],
    ]);
    // A click on the whole card opens the task.
    fireEvent.click(document.querySelector('[data-task-card="old-1"] [data-task-card-body]')!);
    expect(state().detailTaskId).toBe("old-1");
  });
});

describe("while older tasks are still arriving", () => {
  it.each([
    { name: "a search with no match yet", setup: { searchQuery: "zebra" }, text: HISTORY_LOADING_TEXT },
    { name: "favourites only", setup: { filterFavorite: true }, text: HISTORY_LOADING_TEXT },
    {
      name: "a date range with no task yet",
      setup: { taskDateRange: { from: "2030-01-01", to: "" } },
      text: HISTORY_LOADING_TEXT,
    },
    {
      name: "a search with no match after a page failed",
      setup: { searchQuery: "zebra", tasksLoadFailed: true },
      text: "没有找到匹配的记录",
    },
  ])("an empty grid after $name reads its text", ({ setup, text }) => {
    seedTasks(2);
    act(() => useAppStore.setState({ tasksLoading: true, ...setup }));
    render(<TaskGrid />);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("shows the matches it has, and says no match only once the last page is in", () => {
    seedTasks(3);
    act(() => useAppStore.setState({ tasksLoading: true, searchQuery: "prompt 2" }));
    render(<TaskGrid />);
    expect(wrappers().map((wrapper) => wrapper.getAttribute("data-task-id"))).toEqual(["c"]);
    act(() => state().setSearchQuery("prompt 9"));
    expect(screen.getByText(HISTORY_LOADING_TEXT)).toBeTruthy();
    act(() => useAppStore.setState({ tasksLoading: false }));
    expect(screen.queryByText(HISTORY_LOADING_TEXT)).toBeNull();
    expect(screen.getByText("没有找到匹配的记录")).toBeTruthy();
  });
});

describe("card clicks", () => {
  it("opens the detail view, clearing the selection first", () => {
    seedTasks(3);
    showGrid();
    act(() => state().setSelectedTaskIds(["b", "c"]));
    new Mouse().click(cardBody("a"));
    expect(state().selectedTaskIds).toEqual([]);
    expect(state().detailTaskId).toBe("a");
  });

  it("toggles the card with Ctrl held, and with Meta on Apple platforms", () => {
    seedTasks(3);
    showGrid();
    const mouse = new Mouse();
    mouse.click(cardBody("b"), { ctrlKey: true });
    mouse.click(cardBody("c"), { ctrlKey: true });
    mouse.click(cardBody("b"), { ctrlKey: true });
    expect(state().selectedTaskIds).toEqual(["c"]);
    expect(state().detailTaskId).toBeNull();

    const platform = vi.spyOn(navigator, "platform", "get").mockReturnValue("MacIntel");
    try {
      mouse.click(cardBody("a"), { ctrlKey: true });
      expect(state().detailTaskId).toBe("a");
      act(() => state().setDetailTaskId(null));
      mouse.click(cardBody("a"), { metaKey: true });
      expect(state().selectedTaskIds).toEqual(["a"]);
      expect(state().detailTaskId).toBeNull();
    } finally {
      platform.mockRestore();
    }
  });

  it("asks before deleting one task and deletes it on confirmation", async () => {
    seedTasks(2);
    page.native.seedTask(taskRecord({ id: "a", createdAt: 10_000 }));
    showGrid();
    fireEvent.click(document.querySelector('.task-card-wrapper[data-task-id="a"] [title="删除记录"]')!);
    const request = state().confirmDialog!;
    expect([request.title, request.message]).toEqual(["删除记录", DELETE_TASK_MESSAGE]);
    expect(state().detailTaskId).toBeNull();
    await act(async () => {
      await request.action();
    });
    expect(state().tasks.map((task) => task.id)).toEqual(["b"]);
    expect(page.native.callsOf("delete_task").map((call) => call.args.id)).toEqual(["a"]);
  });
});

describe("drag selection", () => {
  it.each([
    {
      name: "a card's button",
      target: () => document.querySelector('[data-task-id="a"] [title="复用配置"]')!,
      starts: false,
    },
    {
      name: "the search box",
      target: () => screen.getByPlaceholderText("搜索提示词、参数..."),
      starts: false,
    },
    { name: "the filter bar", target: () => document.querySelector("[data-no-drag-select]")!, starts: false },
    { name: "the composer", target: () => screen.getByTestId("composer"), starts: false },
    { name: "a card body", target: () => cardBody("a"), starts: true },
    { name: "empty surface", target: () => screen.getByTestId("empty-spot"), starts: true },
  ])("a press on $name starts a gesture: $starts", ({ target, starts }) => {
    seedTasks(2);
    showGrid();
    const mouse = new Mouse();
    const notCancelled = mouse.press(target(), 5, 5);
    expect(dragging()).toBe(starts);
    expect(notCancelled).toBe(!starts);
    mouse.release();
    expect(dragging()).toBe(false);
  });

  it("ignores presses of other buttons", () => {
    seedTasks(1);
    showGrid();
    act(() => void fireEvent.mouseDown(cardBody("a"), { button: 2, buttons: 2 }));
    expect(dragging()).toBe(false);
  });

  it("treats a move under 6 px as a click: empty surface clears the selection unless the modifier was held", () => {
    seedTasks(3);
    showGrid();
    const mouse = new Mouse();
    const empty = screen.getByTestId("empty-spot");
    act(() => state().setSelectedTaskIds(["a", "b"]));

    mouse.press(empty, 500, 600, { ctrlKey: true });
    mouse.moveTo(503, 603);
    mouse.release();
    expect(state().selectedTaskIds).toEqual(["a", "b"]);

    mouse.press(cardBody("c"), 250, 150);
    mouse.moveTo(254, 152);
    mouse.release();
    expect(state().selectedTaskIds).toEqual(["a", "b"]);

    mouse.press(empty, 500, 600);
    mouse.moveTo(504, 603);
    mouse.release();
    expect(state().selectedTaskIds).toEqual([]);
    expect(rectangle()).toBeNull();
  });

  it("toggles the covered cards against the selection at the press, and restores those the rectangle leaves", () => {
    seedTasks(3);
    showGrid();
    act(() => state().setSelectedTaskIds(["a"]));
    const mouse = new Mouse();
    mouse.press(screen.getByTestId("empty-spot"), 5, 50);
    mouse.moveTo(300, 150, 3);
    expect(state().selectedTaskIds).toEqual(["b", "c"]);
    const drawn = rectangle()!;
    expect([drawn.style.left, drawn.style.top, drawn.style.width, drawn.style.height]).toEqual([
      "5px",
      "50px",
      "295px",
      "100px",
    ]);
    mouse.moveTo(150, 150);
    expect(state().selectedTaskIds).toEqual(["b"]);
    mouse.release();
    expect(state().selectedTaskIds).toEqual(["b"]);
    expect(rectangle()).toBeNull();
    expect(dragging()).toBe(false);
  });

  it("swallows the click that follows a drag within 250 ms, then lets clicks through again", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 0, 5, 12, 0, 0));
    seedTasks(3);
    showGrid();
    const mouse = new Mouse();
    mouse.press(cardBody("a"), 50, 150);
    mouse.moveTo(160, 150, 2);
    mouse.release();
    expect(state().selectedTaskIds).toEqual(["a", "b"]);
    vi.setSystemTime(Date.now() + 200);
    expect(mouse.clickOn(cardBody("b"))).toBe(false);
    expect(state().detailTaskId).toBeNull();
    expect(state().selectedTaskIds).toEqual(["a", "b"]);
    vi.setSystemTime(Date.now() + 100);
    mouse.click(cardBody("b"));
    expect(state().detailTaskId).toBe("b");
  });

  it("scrolls the page near the bottom edge, grows the rectangle with it, and stops outside the margin", () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const scrolling = trackWindowScrolling();
    try {
      seedTasks(6);
      showGrid();
      const mouse = new Mouse();
      mouse.press(screen.getByTestId("empty-spot"), 5, 50);
      mouse.moveTo(50, window.innerHeight - 20, 2);
      expect(scrolling.steps).toEqual([]);
      act(() => void vi.advanceTimersByTime(16 * 4));
      expect(scrolling.steps).toEqual([15, 15, 15, 15]);
      expect(window.scrollY).toBe(60);
      const drawn = rectangle()!;
      // The anchor stays on the page while the page moves under it.
      expect(drawn.style.top).toBe("-10px");
      expect(drawn.style.height).toBe(`${window.innerHeight - 20 + 60 - 50}px`);
      mouse.moveTo(50, 400);
      act(() => void vi.advanceTimersByTime(160));
      expect(scrolling.steps).toHaveLength(4);
      mouse.moveTo(50, window.innerHeight - 10);
      mouse.release();
      act(() => void vi.advanceTimersByTime(160));
      expect(scrolling.steps).toHaveLength(4);
    } finally {
      scrolling.restore();
    }
  });

  it("scrolls up near the top edge and switches direction without a second timer", () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const scrolling = trackWindowScrolling();
    try {
      seedTasks(3);
      showGrid();
      scrollWindowTo(500);
      const mouse = new Mouse();
      mouse.press(screen.getByTestId("empty-spot"), 5, 300);
      mouse.moveTo(5, 10, 2);
      mouse.moveTo(5, 12);
      act(() => void vi.advanceTimersByTime(32));
      expect(scrolling.steps).toEqual([-15, -15]);
      mouse.moveTo(5, window.innerHeight - 5);
      act(() => void vi.advanceTimersByTime(16));
      expect(scrolling.steps).toEqual([-15, -15, 15]);
      mouse.release();
    } finally {
      scrolling.restore();
    }
  });

  it("follows a scroll under a still pointer", () => {
    seedTasks(6);
    showGrid();
    const mouse = new Mouse();
    mouse.press(screen.getByTestId("empty-spot"), 5, 50);
    mouse.moveTo(50, 150, 2);
    expect(state().selectedTaskIds).toEqual(["a"]);
    scrollWindowTo(110);
    expect(state().selectedTaskIds).toEqual(["a", "d"]);
    mouse.release();
  });

  it("cancels the Ctrl wheel during a drag and hints at most once every 3 s", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 0, 5, 12, 0, 0));
    seedTasks(2);
    showGrid();
    const mouse = new Mouse();
    const hint = "松开 Ctrl 键使用滚轮，或拖至边缘自动滚动";
    const hints = () => page.toasts.filter((toast) => toast.message === hint && toast.type === "info").length;
    mouse.press(screen.getByTestId("empty-spot"), 5, 50);
    expect(mouse.wheel(100, { ctrlKey: true })).toBe(true);
    mouse.moveTo(60, 120, 2);
    expect(mouse.wheel(100)).toBe(true);
    expect(mouse.wheel(100, { ctrlKey: true })).toBe(false);
    expect(hints()).toBe(1);
    vi.setSystemTime(Date.now() + 3_000);
    expect(mouse.wheel(100, { metaKey: true })).toBe(false);
    expect(hints()).toBe(1);
    vi.setSystemTime(Date.now() + 1);
    mouse.wheel(100, { ctrlKey: true });
    expect(hints()).toBe(2);
    mouse.release();
  });

  it("keeps the gesture through wheel events that report no button while it is held", () => {
    seedTasks(3);
    showGrid();
    const mouse = new Mouse();
    const hint = "松开 Ctrl 键使用滚轮，或拖至边缘自动滚动";
    mouse.press(screen.getByTestId("empty-spot"), 5, 50);
    mouse.moveTo(60, 120, 2);
    expect(mouse.wheel(100, { buttonHeld: false })).toBe(true);
    expect(mouse.wheel(100, { buttonHeld: false, ctrlKey: true })).toBe(false);
    expect(page.toasts.filter((toast) => toast.message === hint)).toHaveLength(1);
    expect(dragging()).toBe(true);
    mouse.moveTo(300, 150);
    expect(state().selectedTaskIds).toEqual(["a", "b", "c"]);
    mouse.release();
    expect(dragging()).toBe(false);
  });

  it("ends the gesture on a wheel after the button went up unseen, with no click effects", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    seedTasks(3);
    showGrid();
    act(() => state().setSelectedTaskIds(["c"]));
    const mouse = new Mouse();
    mouse.press(screen.getByTestId("empty-spot"), 5, 50);
    mouse.moveTo(60, 120, 2);
    mouse.releaseUnseen();
    mouse.moveTo(61, 121);
    expect(dragging()).toBe(true);
    mouse.wheel(100, { buttonHeld: false });
    expect(dragging()).toBe(false);
    expect(rectangle()).toBeNull();
    mouse.moveTo(300, 150);
    expect(state().selectedTaskIds).toEqual(["c", "a"]);
    // No suppression deadline was set: the next card click opens the card.
    mouse.click(cardBody("b"));
    expect(state().detailTaskId).toBe("b");
  });

  it("draws nothing and selects nothing over an empty grid, but a plain click still clears", () => {
    seedTasks(2);
    act(() => useAppStore.setState({ filterStatus: "error", selectedTaskIds: ["a"] }));
    showGrid();
    const mouse = new Mouse();
    mouse.press(screen.getByTestId("empty-spot"), 5, 50);
    mouse.moveTo(400, 400, 2);
    expect(rectangle()).toBeNull();
    expect(state().selectedTaskIds).toEqual(["a"]);
    mouse.release();
    mouse.click(screen.getByTestId("empty-spot"));
    expect(state().selectedTaskIds).toEqual([]);
  });

  it("removes its listeners with the grid", async () => {
    seedTasks(1);
    const { unmount } = showGrid();
    unmount();
    render(<main data-drag-select-surface data-testid="surface" />);
    new Mouse().press(screen.getByTestId("surface"), 5, 5);
    await waitFor(() => expect(dragging()).toBe(false));
  });
});

describe("a long history", () => {
  const PITCH = 176; // a 160 px card and the 16 px gap below it

  /** 300 finished tasks, t000 the newest, each with one output image img-<n>. */
  function seedLongHistory(count = 300): string[] {
    const tasks = Array.from({ length: count }, (_, index) =>
      taskRecord({
        id: `t${String(index).padStart(3, "0")}`,
        prompt: `prompt ${index}`,
        createdAt: 1_000_000 - index,
        outputImages: [`img-${index}`],
      }),
    );
    act(() => state().setTasks(tasks));
    return tasks.map((task) => task.id);
  }

  /** Card reads that stay open until released, recording the ids asked for. */
  function heldImageReads() {
    const asked: string[] = [];
    const open = new Map<string, () => void>();
    const source: ImageCacheSource = {
      getImage: async () => null,
      readImageDataUrl: async () => "",
      loadCardImage: (id) =>
        new Promise((resolve) => {
          asked.push(id);
          open.set(id, () =>
            resolve({ thumbnailUrl: `app://localhost/__preview/${id}`, thumbnailVersion: 3 }),
          );
        }),
    };
    setImageCacheSource(source);
    return {
      asked,
      async releaseAll() {
        await act(async () => {
          for (const [id, release] of [...open]) {
            open.delete(id);
            release();
          }
          await new Promise((resolve) => setTimeout(resolve, 0));
        });
      },
    };
  }

  afterEach(() => setImageCacheSource(null));

  const ids = () => wrappers().map((wrapper) => wrapper.getAttribute("data-task-id"));

  it("keeps only the rows near the screen in the document, and follows the window's scrolling", () => {
    const all = seedLongHistory();
    showGrid();
    const grid = document.querySelector<HTMLElement>("[data-task-grid]")!;
    // jsdom's window is 1024 x 768: three columns, the screen's five rows and two more below.
    expect(grid.getAttribute("data-columns")).toBe("3");
    expect(ids()).toEqual(all.slice(0, 21));
    expect((grid.firstElementChild as HTMLElement).style.height).toBe(`${100 * PITCH - 16}px`);

    scrollWindowTo(50 * PITCH);
    const shown = ids();
    expect(shown).toEqual(all.slice(48 * 3, 57 * 3)); // rows 50 to 54 on screen, two more either side
    expect(shown).not.toContain("t000");
    const first = document.querySelector<HTMLElement>('.task-card-wrapper[data-task-id="t150"]')!;
    expect(first.style.top).toBe(`${50 * PITCH}px`);
    expect(
      document.querySelector<HTMLElement>('.task-card-wrapper[data-task-id="t151"]')!.style.left,
    ).not.toBe("0");

    scrollWindowTo(99 * PITCH);
    expect(ids().at(-1)).toBe("t299");
  });

  it("shows the cards that come in during a fling as outlines, asks for none of their images, and puts them in whole once the page rests", async () => {
    const reads = heldImageReads();
    seedLongHistory();
    showGrid();
    await act(async () => {});
    const asked = reads.asked.length;
    const outlined = () =>
      wrappers()
        .filter((wrapper) => wrapper.querySelector("[data-task-card-outline]"))
        .map((wrapper) => wrapper.getAttribute("data-task-id"));

    // A jump of more than a screen brings whole cards; steps under a screen's height (768 px here) are a fling.
    scrollWindowTo(10 * PITCH);
    expect(outlined()).toEqual([]);
    scrollWindowTo(14 * PITCH);
    // Rows 12 to 20 are in the document: those up to row 16 were whole before and stay whole, the rest came in.
    expect(outlined()).toEqual(ids().filter((id) => Number(id!.slice(1)) >= 17 * 3));
    expect(outlined().length).toBeGreaterThan(0);
    expect(ids()).toContain("t048");
    scrollWindowTo(18 * PITCH);
    scrollWindowTo(20 * PITCH);
    expect(outlined()).toContain("t060");
    expect(wrappers().find((w) => w.getAttribute("data-task-id") === "t060")!.textContent).toContain(
      "prompt 60",
    );
    expect(reads.asked.length).toBe(asked);

    // The virtualizer drops its scrolling flag 150 ms after the last scroll.
    await act(() => new Promise((resolve) => setTimeout(resolve, 250)));
    expect(outlined()).toEqual([]);
    expect(document.querySelector('[data-task-card="t060"]')).not.toBeNull();
    for (let round = 0; round < 10; round++) await reads.releaseAll();
    expect(reads.asked).toContain("img-60");
  });

  it("asks for the images of cards in the document only, and drops those scrolled past before their turn", async () => {
    const reads = heldImageReads();
    seedLongHistory();
    showGrid();
    await act(async () => {});
    // Four reads at a time, in the order the cards came.
    expect(reads.asked).toEqual(["img-0", "img-1", "img-2", "img-3"]);

    scrollWindowTo(60 * PITCH);
    await reads.releaseAll();
    await reads.releaseAll();
    const inDocument = new Set(ids().map((id) => `img-${Number(id!.slice(1))}`));
    const later = reads.asked.slice(4);
    expect(later.length).toBeGreaterThan(0);
    for (const id of later) expect(inDocument.has(id)).toBe(true);
    expect(reads.asked).not.toContain("img-20");

    // Each card in the document shows its preview by URL; the cards that left took their <img> with them.
    for (let round = 0; round < 10; round++) await reads.releaseAll();
    const images = Array.from(document.querySelectorAll("img")).map((image) => image.getAttribute("src"));
    expect(images.length).toBe(ids().length);
    expect(images).toContain("app://localhost/__preview/img-180");
    expect(images).not.toContain("app://localhost/__preview/img-0");
  });

  it("selects with the rubber band the cards it covers outside the document too", () => {
    const all = seedLongHistory();
    showGrid();
    // Three 100 px columns 16 px apart, from the page's top left corner.
    const grid = document.querySelector<HTMLElement>("[data-task-grid]")!;
    placeAtPage(grid, 0, 0, 332, 100 * PITCH - 16);
    const layOutAll = () =>
      wrappers().forEach((wrapper) => {
        const index = all.indexOf(wrapper.getAttribute("data-task-id")!);
        placeAtPage(wrapper, (index % 3) * 116, Math.floor(index / 3) * PITCH, 100, 160);
      });
    layOutAll();

    const mouse = new Mouse();
    mouse.press(screen.getByTestId("empty-spot"), 340, 5);
    mouse.moveTo(150, 700, 2);
    // Columns one and two of the rows the rectangle reaches: up to y = 700, row 3.
    const expected = (lastRow: number) =>
      all.filter((_, index) => index % 3 >= 1 && Math.floor(index / 3) <= lastRow);
    expect([...state().selectedTaskIds].sort()).toEqual(expected(3).sort());

    // The page scrolls under the still pointer: the rectangle now reaches y = 40 * 176 + 700 = 7740, row 43,
    // and covers rows that were never in the document.
    scrollWindowTo(40 * PITCH);
    layOutAll();
    mouse.moveTo(150, 700);
    const selected = state().selectedTaskIds;
    expect([...selected].sort()).toEqual(expected(43).sort());
    expect(selected).toContain("t031"); // row 10: neither in the document before the scroll nor after it
    expect(wrappers().some((wrapper) => wrapper.getAttribute("data-task-id") === "t031")).toBe(false);
    mouse.release();
    expect(state().selectedTaskIds).toEqual(selected);
  });
});
