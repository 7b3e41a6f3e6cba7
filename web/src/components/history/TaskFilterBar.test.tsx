import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialAppState, useAppStore } from "../../store/appStore";
import { openEnginePage } from "../../test/enginePage";
import { taskRecord } from "../../test/testTasks";
import { TaskFilterBar, TODAY_CHECK_INTERVAL_MS } from "./TaskFilterBar";
import { TaskGrid } from "./TaskGrid";

beforeEach(() => {
  useAppStore.setState(initialAppState(new Date(2026, 2, 8, 9, 0).getTime()));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function state() {
  return useAppStore.getState();
}

describe("TaskFilterBar", () => {
  it("marks itself as a region where no drag selection begins", () => {
    const { container } = render(<TaskFilterBar />);
    expect((container.firstElementChild as HTMLElement).hasAttribute("data-no-drag-select")).toBe(true);
  });

  it("toggles the favourites filter with the matching title", () => {
    render(<TaskFilterBar />);
    fireEvent.click(screen.getByTitle("只看收藏"));
    expect(state().filterFavorite).toBe(true);
    fireEvent.click(screen.getByTitle("取消只看收藏"));
    expect(state().filterFavorite).toBe(false);
  });

  it("offers the four statuses in order and sets the chosen one", () => {
    const { container } = render(<TaskFilterBar />);
    const trigger = container.querySelector<HTMLElement>("[data-select-trigger]")!;
    expect(trigger.textContent).toBe("全部状态");
    fireEvent.click(trigger);
    const labels = ["全部状态", "已完成", "生成中", "失败"];
    for (const label of labels) expect(screen.getAllByText(label).length).toBeGreaterThan(0);
    fireEvent.click(screen.getByText("失败"));
    expect(state().filterStatus).toBe("error");
    expect(trigger.textContent).toBe("失败");
  });

  it("keeps the search text exactly as typed", () => {
    render(<TaskFilterBar />);
    fireEvent.change(screen.getByPlaceholderText("搜索提示词、参数..."), { target: { value: "  Cat " } });
    expect(state().searchQuery).toBe("  Cat ");
  });

  it("sets one side of the date range at a time, clearing to an empty string", () => {
    render(<TaskFilterBar />);
    fireEvent.change(screen.getByTitle("开始日期"), { target: { value: "2026-03-01" } });
    expect(state().taskDateRange).toEqual({ from: "2026-03-01", to: "2026-03-08" });
    fireEvent.change(screen.getByTitle("结束日期"), { target: { value: "" } });
    expect(state().taskDateRange).toEqual({ from: "2026-03-01", to: "" });
  });

  it("highlights 今日 for any set range and presses 全部 only for an open one", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 3, 2, 15, 30));
    render(<TaskFilterBar />);
    const today = screen.getByTitle("只看今日生成");
    const all = screen.getByTitle("显示全部日期");
    const looks = () => [today.getAttribute("data-highlighted"), all.getAttribute("aria-pressed")];

    fireEvent.click(all);
    expect(state().taskDateRange).toEqual({ from: "", to: "" });
    expect(looks()).toEqual(["false", "true"]);

    act(() => state().setTaskDateRange({ to: "2025-12-31" }));
    expect(looks()).toEqual(["true", "false"]);

    fireEvent.click(today);
    expect(state().taskDateRange).toEqual({ from: "2026-04-02", to: "2026-04-02" });
    expect(looks()).toEqual(["true", "false"]);
  });

  describe("a window left open past midnight", () => {
    const EVENING = new Date(2026, 2, 8, 23, 59, 40).getTime();
    const NEXT_MORNING = new Date(2026, 2, 9, 0, 0, 30).getTime();

    function openAt(time: number) {
      vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval", "setTimeout", "clearTimeout"] });
      vi.setSystemTime(time);
      const page = openEnginePage();
      useAppStore.setState(initialAppState(time));
      act(() =>
        state().setTasks([
          taskRecord({ id: "evening", prompt: "昨晚的任务", createdAt: EVENING - 20_000 }),
          taskRecord({ id: "morning", prompt: "今早的任务", createdAt: NEXT_MORNING - 10_000 }),
        ]),
      );
      render(
        <>
          <TaskFilterBar />
          <TaskGrid />
        </>,
      );
      return page;
    }

    const shownIds = () =>
      Array.from(document.querySelectorAll<HTMLElement>(".task-card-wrapper")).map(
        (card) => card.dataset.taskId,
      );
    const dateInputs = () =>
      [screen.getByTitle("开始日期"), screen.getByTitle("结束日期")].map(
        (input) => (input as HTMLInputElement).value,
      );

    it("moves the untouched today range to the new day, so the new day's tasks show", () => {
      const page = openAt(EVENING);
      try {
        expect(shownIds()).toEqual(["evening"]);
        vi.setSystemTime(NEXT_MORNING);
        act(() => vi.advanceTimersByTime(TODAY_CHECK_INTERVAL_MS));
        expect(dateInputs()).toEqual(["2026-03-09", "2026-03-09"]);
        expect(shownIds()).toEqual(["morning"]);
      } finally {
        page.close();
      }
    });

    it("keeps a range the user set, 今日 included", () => {
      const page = openAt(EVENING);
      try {
        fireEvent.click(screen.getByTitle("只看今日生成"));
        vi.setSystemTime(NEXT_MORNING);
        act(() => vi.advanceTimersByTime(TODAY_CHECK_INTERVAL_MS * 3));
        expect(dateInputs()).toEqual(["2026-03-08", "2026-03-08"]);
        expect(shownIds()).toEqual(["evening"]);
      } finally {
        page.close();
      }
    });
  });
});
