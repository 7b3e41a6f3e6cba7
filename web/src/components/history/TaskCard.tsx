import { useEffect, useState, useSyncExternalStore, type MouseEvent, type TouchEvent } from "react";
import { formatElapsed, isLiveTask } from "../../lib/formatElapsed";
import type { TaskRecord } from "../../lib/records";
import { aspectRatioLabel } from "../../lib/sizeRules";
import { useAppStore } from "../../store/appStore";
import { CheckIcon, ClockIcon, CloseIcon } from "../ui/icons";
import { ActionRow } from "./ActionRow";
import {
  CARD_FRAME_CLASS,
  cardBorder,
  PICTURE_PANE_CLASS,
  PROMPT_LINES_CLASS,
  PROMPT_TEXT_CLASS,
  promptText,
} from "./cardClasses";
import { CardSwipe, swipeIndicator, type SwipePoint } from "./cardSwipe";
import { PictureOrStatus } from "./PictureOrStatus";
import { TagStrip } from "./TagStrip";
import { useCardPicture } from "./useCardPicture";

export interface TaskCardProps {
  task: TaskRecord;
  isSelected: boolean;
  /** A click on the card body (not on its buttons). */
  onClick: (event: MouseEvent<HTMLElement>) => void;
  onReuse: () => void;
  onEditOutputs: () => void;
  onDelete: () => void;
}

const LIVE_TICK_MS = 1000;

function touchPoint(touch: { clientX: number; clientY: number } | undefined): SwipePoint | null {
  return touch ? { x: touch.clientX, y: touch.clientY } : null;
}

/** One entry of the history grid: the first output or the status, the prompt, its tags and its actions. */
export function TaskCard({ task, isSelected, onClick, onReuse, onEditOutputs, onDelete }: TaskCardProps) {
  const alwaysShowRetryButton = useAppStore((state) => state.settings.alwaysShowRetryButton);
  const toggleTaskSelection = useAppStore((state) => state.toggleTaskSelection);

  const picture = useCardPicture(task.outputImages);
  const { width, height } = picture;
  const ratioLabel = width && height ? aspectRatioLabel(width, height) : "";
  const sizeText = width && height ? `${width}×${height}` : "";
  const [now, setNow] = useState(() => Date.now());

  const live = isLiveTask(task);
  useEffect(() => {
    if (!live) return;
    // The clock may have stood still since the task was last live.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), LIVE_TICK_MS);
    return () => clearInterval(timer);
  }, [live, task.status, task.falRecoverable, task.customRecoverable]);

  // Swipe to select.
  const [swipe] = useState(() => new CardSwipe());
  useEffect(() => () => swipe.dispose(), [swipe]);
  const swipeState = useSyncExternalStore(swipe.subscribe, () => swipe.snapshot);
  const { offset, touching } = swipeState;

  const onTouchStart = (event: TouchEvent<HTMLElement>) =>
    swipe.touchStart(touchPoint(event.touches[0]), isSelected);
  const onTouchMove = (event: TouchEvent<HTMLElement>) => swipe.touchMove(touchPoint(event.touches[0]));
  const onTouchEnd = (event: TouchEvent<HTMLElement>) => {
    if (!swipe.touchEnd(touchPoint(event.changedTouches[0]))) return;
    event.preventDefault();
    event.stopPropagation();
    toggleTaskSelection(task.id);
  };
  const onTouchCancel = () => swipe.touchCancel();

  const onBodyClick = (event: MouseEvent<HTMLElement>) => {
    if (swipe.clickSuppressed) {
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    onClick(event);
  };

  const status = task.status;
  const elapsedText = formatElapsed(task, now, { countRecoverable: true }) ?? "00:00";
  const showTimeBadge = live || status !== "done" || ratioLabel === "" || sizeText === "";

  const indicator = swipeIndicator(swipeState);
  const indicatorClass =
    indicator === "select"
      ? "bg-blue-500 text-white"
      : indicator === "deselect"
        ? "bg-gray-400 text-white dark:bg-gray-600"
        : "bg-gray-100 text-gray-300 dark:bg-gray-800 dark:text-gray-600";
  const IndicatorIcon = indicator === "deselect" ? CloseIcon : CheckIcon;

  const border = cardBorder(task, isSelected);

  return (
    <div
      className="relative h-40"
      data-task-card={task.id}
      onTouchStart={onTouchStart}
      onTouchMove={onTouchMove}
      onTouchEnd={onTouchEnd}
      onTouchCancel={onTouchCancel}
    >
      {indicator !== null && (
        <div
          data-swipe-indicator={indicator}
          className={`absolute inset-0 flex items-center rounded-xl px-5 ${offset > 0 ? "justify-start" : "justify-end"} ${indicatorClass}`}
        >
          <IndicatorIcon className="h-6 w-6" />
        </div>
      )}
      <div
        data-task-card-body
        onClick={onBodyClick}
        className={`relative cursor-pointer ${CARD_FRAME_CLASS} shadow-[0_1px_0_rgb(0_0_0/0.05)] ${border} ${
          isSelected ? "ring-2 ring-blue-500/30" : ""
        }`}
        style={{
          transform: offset !== 0 ? `translateX(${offset}px)` : undefined,
          transition: touching ? "none" : "transform 200ms ease",
        }}
      >
        {/* Only the picture pane is clipped to the card's rounded corners, and the card's shadow has no blur:
            a blurred shadow and a rounded clip over the whole card are most of the cost of painting the
            grid where the web view paints in software, on every row that scrolls in. */}
        <div className={`relative ${PICTURE_PANE_CLASS}`}>
          <PictureOrStatus task={task} picture={picture} />
          <div className="absolute left-1.5 top-1.5 flex gap-1">
            {showTimeBadge ? (
              <span
                data-time-badge
                className="inline-flex items-center gap-1 rounded bg-black/55 px-1.5 py-0.5 text-[11px] text-white"
              >
                <ClockIcon className="h-3 w-3" />
                <span className="font-mono">{elapsedText}</span>
              </span>
            ) : (
              <>
                <span
                  data-ratio-badge
                  className="rounded bg-black/55 px-1.5 py-0.5 font-mono text-[11px] text-white"
                >
                  {ratioLabel}
                </span>
                <span data-size-badge className="rounded bg-black/55 px-1.5 py-0.5 text-[11px] text-white">
                  {sizeText}
                </span>
              </>
            )}
          </div>
        </div>
        <div className="flex min-w-0 flex-1 flex-col gap-2 p-3">
          <p data-task-prompt className={`${PROMPT_LINES_CLASS} ${PROMPT_TEXT_CLASS}`}>
            {promptText(task)}
          </p>
          {status === "done" && task.missingImagesReason !== undefined && (
            <p data-missing-images className="line-clamp-2 text-xs text-amber-700 dark:text-amber-400">
              {task.missingImagesReason}
            </p>
          )}
          <TagStrip task={task} />
          <ActionRow
            task={task}
            showRetry={(status === "error" && task.falRecoverable !== true) || alwaysShowRetryButton === true}
            onReuse={onReuse}
            onEditOutputs={onEditOutputs}
            onDelete={onDelete}
          />
        </div>
        {isSelected && (
          <span
            data-selected-badge
            className="absolute right-1.5 top-1.5 flex h-5 w-5 items-center justify-center rounded-full bg-blue-500 text-white shadow"
          >
            <CheckIcon className="h-3 w-3" strokeWidth={3} />
          </span>
        )}
      </div>
    </div>
  );
}
