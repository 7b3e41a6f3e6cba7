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
} from "react";
import { releaseScriptMemorySoon } from "../../engine/hostEnvironment";
import { addOutputsToInputs, deleteTask, reuseTask } from "../../engine/taskEngine";
import { useDragSelection, type OffDocumentCards } from "../../hooks/useDragSelection";
import { useWindowGridVirtualizer, type WindowGridVirtualizer } from "../../hooks/useWindowGridVirtualizer";
import { isApplePlatform, selectionModifierHeld } from "../../lib/dragSelection";
import { columnsForWidth } from "../../lib/gridLayout";
import type { TaskRecord } from "../../lib/records";
import type { TaskSummary } from "../../lib/taskSummary";
import { useTaskRecord } from "../../hooks/useTaskRecord";
import { useAppStore } from "../../store/appStore";
import { ImageIcon } from "../ui/icons";
import { SelectionRectangle } from "./SelectionRectangle";
import {
  CARD_FRAME_CLASS,
  cardBorder,
  PICTURE_PANE_CLASS,
  OUTLINE_PROMPT_CLASS,
  promptText,
} from "./cardClasses";
import { FlingOutlines } from "./flingOutlines";
import {
  CARD_HEIGHT_REM,
  GAP_REM,
  GridController,
  OVERSCAN_ROWS,
  rowCount,
  type GridLayout,
  type GridScroll,
} from "./gridController";
import { TaskCard } from "./TaskCard";
import { useVisibleTasks } from "./visibleTasks";

export const DELETE_TASK_TITLE = "删除记录";
/** What an empty grid says while older tasks are still arriving: a match may yet come. */
export const HISTORY_LOADING_TEXT = "正在加载历史记录…";
export const DELETE_TASK_MESSAGE = "确定要删除这条记录吗？关联的图片资源也会被清理（如果没有其他任务引用）。";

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
  const empty = visibleTasks.length === 0;

  // The list's distance from the top of the page, which the virtualizer needs to map the window's scrolling
  // to rows; the header and the filter bar above it may change height. The grid's element is another one
  // once the list empties or fills.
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
  }, [empty]);

  // Cards that come in while the page is flung show as outlines, which the controller moves and refills on the
  // fling's own frames without a render; the virtualizer renders again when the scrolling rests, and whole cards
  // take their places.
  const cellsRef = useRef<HTMLDivElement>(null);
  const [controller] = useState(() => new GridController<TaskSummary>(new FlingOutlines()));
  const layout: GridLayout<TaskSummary> = {
    tasks: visibleTasks,
    columns,
    cardHeight,
    gap,
    scrollMargin,
    selected,
  };
  const virtualizer = useWindowGridVirtualizer(
    {
      count: rowCount(visibleTasks.length, columns),
      estimateSize: () => cardHeight,
      gap,
      overscan: OVERSCAN_ROWS,
      scrollMargin,
    },
    (instance) => controller.scrolled(instance.getVirtualItems(), scrollOf(instance)),
  );
  const cells = empty
    ? null
    : controller.cellsOf(virtualizer.getVirtualItems(), layout, scrollOf(virtualizer));
  useLayoutEffect(() => {
    // A fling that rested let go of the cards it brought past.
    const container = cellsRef.current;
    if (controller.commit({ container, layout, cells, scroll: scrollOf(virtualizer) }))
      releaseScriptMemorySoon();
  });

  // The rubber band covers cards outside the document too: their boxes follow from the grid's geometry.
  const offDocumentCards = useCallback<OffDocumentCards>(
    (bounds, inDocument) => {
      const element = gridRef.current;
      if (!element) return [];
      const rect = element.getBoundingClientRect();
      const origin = { left: rect.left + window.scrollX, top: rect.top + window.scrollY, width: rect.width };
      return controller.cardsInBand(origin, bounds, inDocument);
    },
    [controller],
  );
  const { rectangle, swallowClick } = useDragSelection(gridRef, offDocumentCards);

  const onCardClick = useCallback(
    (event: MouseEvent, task: TaskSummary) => {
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

  if (!cells) {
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

  const cards = cells.whole.map((cell) => (
    <PlacedCard
      key={cell.task.id}
      task={cell.task}
      isSelected={cell.isSelected}
      top={cell.top}
      left={cell.left}
      width={cell.width}
      onCardClick={onCardClick}
    />
  ));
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

/** The window's scrolling as the virtualizer sees it. */
function scrollOf(virtualizer: WindowGridVirtualizer): GridScroll {
  return {
    offset: virtualizer.scrollOffset ?? 0,
    scrolling: virtualizer.isScrolling,
    screen: virtualizer.scrollRect?.height ?? 0,
  };
}

function confirmDelete(task: TaskRecord) {
  useAppStore.getState().setConfirmDialog({
    title: DELETE_TASK_TITLE,
    message: DELETE_TASK_MESSAGE,
    action: () => deleteTask(task),
  });
}

interface PlacedCardProps {
  task: TaskSummary;
  isSelected: boolean;
  top: number;
  left: string;
  width: string;
  onCardClick: (event: MouseEvent, task: TaskSummary) => void;
}

/**
 * One placed card; unchanged cards are not rendered again while the grid scrolls. Until the task's record is
 * in, the card shows its frame and prompt, as a fling's outline does.
 */
const PlacedCard = memo(function PlacedCard({
  task,
  isSelected,
  top,
  left,
  width,
  onCardClick,
}: PlacedCardProps) {
  const record = useTaskRecord(task.id);
  return (
    <div className="task-card-wrapper absolute" data-task-id={task.id} style={{ top, left, width }}>
      {record ? (
        <TaskCard
          task={record}
          isSelected={isSelected}
          onClick={(event) => onCardClick(event, task)}
          onReuse={() => void reuseTask(record)}
          onEditOutputs={() => void addOutputsToInputs(record)}
          onDelete={() => confirmDelete(record)}
        />
      ) : (
        <div
          data-task-card-pending={task.id}
          className={`${CARD_FRAME_CLASS} ${cardBorder(task, isSelected)}`}
          onClick={(event) => onCardClick(event, task)}
        >
          <div className={PICTURE_PANE_CLASS} />
          <p className={OUTLINE_PROMPT_CLASS}>{promptText(task)}</p>
        </div>
      )}
    </div>
  );
});
