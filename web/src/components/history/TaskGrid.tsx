import type { VirtualItem } from "@tanstack/react-virtual";
import {
  memo,
  useCallback,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent,
  type ReactElement,
} from "react";
import { releaseScriptMemorySoon } from "../../engine/hostEnvironment";
import { addOutputsToInputs, deleteTask, reuseTask } from "../../engine/taskEngine";
import { useDragSelection, type OffDocumentCards } from "../../hooks/useDragSelection";
import { useWindowGridVirtualizer, type WindowGridVirtualizer } from "../../hooks/useWindowGridVirtualizer";
import { isApplePlatform, selectionModifierHeld } from "../../lib/dragSelection";
import { FlingWatch } from "../../lib/fling";
import { cardBoxesInBand, columnsForWidth, type GridGeometry } from "../../lib/gridLayout";
import type { TaskRecord } from "../../lib/records";
import { useAppStore } from "../../store/appStore";
import { ImageIcon } from "../ui/icons";
import { SelectionRectangle } from "./SelectionRectangle";
import { FlingOutlines, type OutlineCell } from "./flingOutlines";
import { TaskCard } from "./TaskCard";
import { useVisibleTasks } from "./visibleTasks";

export const DELETE_TASK_TITLE = "删除记录";
/** What an empty grid says while older tasks are still arriving: a match may yet come. */
export const HISTORY_LOADING_TEXT = "正在加载历史记录…";
export const DELETE_TASK_MESSAGE = "确定要删除这条记录吗？关联的图片资源也会被清理（如果没有其他任务引用）。";

/** A card's height and the gap between cards, in rem (the card is 10 rem high, cards lie 1 rem apart). */
const CARD_HEIGHT_REM = 10;
const GAP_REM = 1;
/** Rows kept in the document above and below the screen, so a short scroll never shows an empty slot. */
const OVERSCAN_ROWS = 2;

function remPx(): number {
  if (typeof document === "undefined") return 16;
  const size = parseFloat(getComputedStyle(document.documentElement).fontSize);
  return Number.isFinite(size) && size > 0 ? size : 16;
}

function windowWidth(): number {
  return typeof window === "undefined" ? THREE_COLUMN_FALLBACK_WIDTH : window.innerWidth;
}
const THREE_COLUMN_FALLBACK_WIDTH = 1280;

/** The column count for the window's width, following its resizes. */
function useColumns(): number {
  const [columns, setColumns] = useState(() => columnsForWidth(windowWidth()));
  useEffect(() => {
    const update = () => setColumns(columnsForWidth(windowWidth()));
    update();
    window.addEventListener("resize", update);
    return () => window.removeEventListener("resize", update);
  }, []);
  return columns;
}

/**
 * The visible tasks as cards, with Ctrl/Cmd-click and rubber-band selection. Only the rows near the screen are
 * in the document (a window virtualizer places them); the rest of the list takes its height, so the page
 * scrolls as if every card were there. Cards that come in while the page is flung show as outlines until it
 * rests.
 */
export function TaskGrid() {
  const listed = useVisibleTasks();
  const query = useAppStore((state) => state.searchQuery);
  const favorites = useAppStore((state) => state.filterFavorite);
  const loading = useAppStore((state) => state.tasksLoading && !state.tasksLoadFailed);
  // A new list (a key typed into the search, a filter changed) brings a screen of new cards, whose render
  // React spreads over the frames between keystrokes instead of holding the page for it in one. What the
  // empty grid says follows the list it shows, never a newer one.
  const shown = useDeferredValue(
    useMemo(() => ({ listed, query, favorites, loading }), [listed, query, favorites, loading]),
  );
  const {
    listed: visibleTasks,
    query: searchQuery,
    favorites: filterFavorite,
    loading: historyLoading,
  } = shown;
  const selectedTaskIds = useAppStore((state) => state.selectedTaskIds);

  const selected = useMemo(() => new Set(selectedTaskIds), [selectedTaskIds]);

  const gridRef = useRef<HTMLDivElement>(null);
  const columns = useColumns();
  const [rem] = useState(remPx);
  const cardHeight = CARD_HEIGHT_REM * rem;
  const gap = GAP_REM * rem;
  const rowCount = Math.ceil(visibleTasks.length / columns);

  // The list's distance from the top of the page, which the virtualizer needs to map the window's scrolling
  // to rows; the header and the filter bar above it may change height.
  const [scrollMargin, setScrollMargin] = useState(0);
  useLayoutEffect(() => {
    const grid = gridRef.current;
    if (!grid) return;
    const measure = () => {
      const top = grid.getBoundingClientRect().top + window.scrollY;
      setScrollMargin((current) => (Math.abs(current - top) < 0.5 ? current : top));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(document.body);
    return () => observer.disconnect();
  }, [visibleTasks.length === 0]);

  // Cards that come in while the page is flung show as outlines, which the fling's own frames move and refill
  // without rendering; the virtualizer renders again when the scrolling rests, and whole cards take their places.
  const [fling] = useState(() => new FlingWatch());
  const [outlines] = useState(() => new FlingOutlines());
  const cellsRef = useRef<HTMLDivElement>(null);
  // The grid as this render lays it out, for the fling's frames and the rubber band, which run between renders.
  const laidOut = { tasks: visibleTasks, columns, cardHeight, gap, scrollMargin, selected };
  const layout = useRef(laidOut);
  layout.current = laidOut;
  const virtualizer = useWindowGridVirtualizer(
    { count: rowCount, estimateSize: () => cardHeight, gap, overscan: OVERSCAN_ROWS, scrollMargin },
    (instance) => {
      const cells = cellsRef.current;
      if (!flungAt(fling, instance) || !cells) return false;
      const { tasks, columns, scrollMargin, selected } = layout.current;
      outlines.show(
        cells,
        placeCells(instance.getVirtualItems(), tasks, columns, scrollMargin)
          .filter((cell) => !fling.isShownWhole(cell.task.id))
          .map((cell) => ({ ...cell, isSelected: selected.has(cell.task.id) })),
      );
      return true;
    },
  );
  const rows = virtualizer.getVirtualItems();
  const flinging = flungAt(fling, virtualizer);
  // The cells this render leaves to the outlines, put in once the document holds the cards.
  const outlined = useRef<OutlineCell[]>([]);
  outlined.current = [];
  useLayoutEffect(() => {
    if (outlined.current.length > 0 && cellsRef.current) outlines.show(cellsRef.current, outlined.current);
    // A fling that rested let go of the cards it brought past.
    else if (outlines.clear()) releaseScriptMemorySoon();
  });

  // The visible tasks' ids, made when a rubber band first needs them after the list changed.
  const idsOfList = useRef<{ tasks: readonly TaskRecord[]; ids: string[] } | null>(null);
  // The rubber band covers cards outside the document too: their boxes follow from the grid's geometry.
  const offDocumentCards = useCallback<OffDocumentCards>((bounds, inDocument) => {
    const grid = gridRef.current;
    if (!grid) return [];
    const rect = grid.getBoundingClientRect();
    const geometry: GridGeometry = {
      left: rect.left + window.scrollX,
      top: rect.top + window.scrollY,
      width: rect.width,
      columns: layout.current.columns,
      cardHeight: layout.current.cardHeight,
      gap: layout.current.gap,
    };
    const { tasks } = layout.current;
    if (idsOfList.current?.tasks !== tasks) idsOfList.current = { tasks, ids: tasks.map((task) => task.id) };
    return cardBoxesInBand(idsOfList.current.ids, geometry, bounds, inDocument);
  }, []);
  const { rectangle, swallowClick } = useDragSelection(gridRef, offDocumentCards);

  const onCardClick = useCallback(
    (event: MouseEvent, task: TaskRecord) => {
      if (swallowClick(event)) return;
      const store = useAppStore.getState();
      if (selectionModifierHeld(event, isApplePlatform())) {
        store.toggleTaskSelection(task.id);
        return;
      }
      if (store.selectedTaskIds.length > 0) store.clearSelection();
      store.setDetailTaskId(task.id);
    },
    [swallowClick],
  );

  if (visibleTasks.length === 0) {
    const filtered = searchQuery !== "" || filterFavorite;
    return (
      <div
        ref={gridRef}
        data-task-grid
        className="flex min-h-[50vh] flex-col items-center justify-center gap-3 text-gray-400"
      >
        {historyLoading ? (
          <p className="text-sm">{HISTORY_LOADING_TEXT}</p>
        ) : filtered ? (
          <p className="text-sm">没有找到匹配的记录</p>
        ) : (
          <>
            <ImageIcon className="h-16 w-16 text-gray-300 dark:text-gray-700" strokeWidth={1.5} />
            <p className="text-sm">输入提示词开始生成图片</p>
          </>
        )}
      </div>
    );
  }

  fling.beginCards();
  const cards: ReactElement[] = [];
  for (const cell of placeCells(rows, visibleTasks, columns, scrollMargin)) {
    const isSelected = selected.has(cell.task.id);
    if (!fling.showsWhole(cell.task.id, flinging)) {
      outlined.current.push({ ...cell, isSelected });
      continue;
    }
    cards.push(
      <GridCell
        key={cell.task.id}
        task={cell.task}
        isSelected={isSelected}
        top={cell.top}
        left={cell.left}
        width={cell.width}
        onCardClick={onCardClick}
      />,
    );
  }
  return (
    <>
      <div ref={gridRef} data-task-grid data-columns={columns} className="relative min-h-[50vh]">
        <div ref={cellsRef} className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
          {cards}
        </div>
      </div>
      {rectangle && <SelectionRectangle rectangle={rectangle} />}
    </>
  );
}

/** Whether the page is flung at the virtualizer's scroll offset (see FlingWatch.observe). */
function flungAt(fling: FlingWatch, virtualizer: WindowGridVirtualizer): boolean {
  return fling.observe(
    virtualizer.scrollOffset ?? 0,
    virtualizer.isScrolling,
    virtualizer.scrollRect?.height ?? 0,
  );
}

interface PlacedCell {
  task: TaskRecord;
  top: number;
  left: string;
  width: string;
}

/** The cells of the rows in the document: each row's tasks side by side, each column a share of the width. */
function placeCells(
  rows: readonly VirtualItem[],
  tasks: readonly TaskRecord[],
  columns: number,
  scrollMargin: number,
): PlacedCell[] {
  const width = `calc((100% - ${(columns - 1) * GAP_REM}rem) / ${columns})`;
  const cells: PlacedCell[] = [];
  for (const row of rows) {
    for (let column = 0; column < columns; column++) {
      const task = tasks[row.index * columns + column];
      if (!task) break;
      const left = column === 0 ? "0" : `calc((${width} + ${GAP_REM}rem) * ${column})`;
      cells.push({ task, top: row.start - scrollMargin, left, width });
    }
  }
  return cells;
}

function confirmDelete(task: TaskRecord) {
  useAppStore.getState().setConfirmDialog({
    title: DELETE_TASK_TITLE,
    message: DELETE_TASK_MESSAGE,
    action: () => deleteTask(task),
  });
}

interface GridCellProps {
  task: TaskRecord;
  isSelected: boolean;
  top: number;
  left: string;
  width: string;
  onCardClick: (event: MouseEvent, task: TaskRecord) => void;
}

/** One placed card; unchanged cards are not rendered again while the grid scrolls. */
const GridCell = memo(function GridCell({ task, isSelected, top, left, width, onCardClick }: GridCellProps) {
  return (
    <div className="task-card-wrapper absolute" data-task-id={task.id} style={{ top, left, width }}>
      <TaskCard
        task={task}
        isSelected={isSelected}
        onClick={(event) => onCardClick(event, task)}
        onReuse={() => void reuseTask(task)}
        onEditOutputs={() => void addOutputsToInputs(task)}
        onDelete={() => confirmDelete(task)}
      />
    </div>
  );
});
