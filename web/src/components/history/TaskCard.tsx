import { useEffect, useState, useSyncExternalStore, type MouseEvent, type TouchEvent } from "react";
import { formatElapsed, isLiveTask } from "../../lib/formatElapsed";
import { cachedCardImage, requestCardImage, subscribeCardImage, type CardImage } from "../../lib/imageCache";
import type { TaskRecord } from "../../lib/records";
import { aspectRatioLabel } from "../../lib/sizeRules";
import { useAppStore } from "../../store/appStore";
import {
  CheckIcon,
  ClockIcon,
  CloseIcon,
  ImageIcon,
  RefreshIcon,
  SpinnerIcon,
  WarningIcon,
} from "../ui/icons";
import {
  CARD_FRAME_CLASS,
  cardBorder,
  PICTURE_PANE_CLASS,
  PROMPT_LINES_CLASS,
  PROMPT_TEXT_CLASS,
  promptText,
} from "./cardClasses";
import { ActionRow } from "./ActionRow";
import { CardSwipe, swipeIndicator, type SwipePoint } from "./cardSwipe";
import { TagStrip } from "./TagStrip";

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
interface CardPicture {
  key: string;
  entry: CardImage | null;
  shown: boolean;
  broken: boolean;
}

function cardPictureOf(key: string, firstOutput: string | null): CardPicture {
  return { key, entry: firstOutput ? cachedCardImage(firstOutput) : null, shown: false, broken: false };
}

function sameCardImage(a: CardImage | null, b: CardImage): boolean {
  return a !== null && a.url === b.url && a.width === b.width && a.height === b.height;
}

export function TaskCard({ task, isSelected, onClick, onReuse, onEditOutputs, onDelete }: TaskCardProps) {
  const alwaysShowRetryButton = useAppStore((state) => state.settings.alwaysShowRetryButton);
  const toggleTaskSelection = useAppStore((state) => state.toggleTaskSelection);

  const outputs = task.outputImages;
  const outputsKey = JSON.stringify(outputs);
  const firstOutput = outputs[0] ?? null;

  // The first output's card image, whether the web view has it decoded (until then the placeholder shows),
  // and whether it failed to load; `key` is the output list it belongs to.
  const [picture, setPicture] = useState(() => cardPictureOf(outputsKey, firstOutput));
  let shown = picture;
  if (picture.key !== outputsKey) {
    // New outputs: the card starts from what the cache already holds, in this render rather than a frame later.
    shown = cardPictureOf(outputsKey, firstOutput);
    setPicture(shown);
  }
  const image = shown.entry && !shown.broken ? shown.entry.url : "";
  const imageShown = image !== "" && shown.shown;
  const { width, height } = shown.entry ?? {};
  const ratioLabel = width && height ? aspectRatioLabel(width, height) : "";
  const sizeText = width && height ? `${width}×${height}` : "";
  const [now, setNow] = useState(() => Date.now());

  // The card image: the first output's preview, asked for through the card-image cache while the card is in
  // the document. A card that leaves the document drops its <img>, and the web view its decoded picture.
  useEffect(() => {
    if (!firstOutput) return;
    let current = true;
    const apply = (entry: CardImage) => {
      if (!current) return;
      setPicture((last) => {
        const same = last.key === outputsKey;
        if (same && !last.broken && sameCardImage(last.entry, entry)) return last;
        // A new URL for the same outputs (the host's preview taking over) keeps the picture shown.
        return { key: outputsKey, entry, shown: same && last.shown, broken: false };
      });
    };
    const unsubscribe = subscribeCardImage(firstOutput, apply);
    requestCardImage(firstOutput).then(
      (entry) => {
        if (entry) apply(entry);
      },
      () => {
        if (current) setPicture((last) => ({ ...last, broken: true, shown: false }));
      },
    );
    return () => {
      current = false;
      unsubscribe();
    };
    // The output list, not its array identity, decides when to fetch again.
  }, [outputsKey]);

  const live = isLiveTask(task);
  useEffect(() => {
    if (!live) return;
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
          <LeftPane
            task={task}
            image={image}
            imageShown={imageShown}
            onImageLoad={() => setPicture((last) => (last.shown ? last : { ...last, shown: true }))}
            onImageError={() => setPicture((last) => ({ ...last, broken: true, shown: false }))}
            firstOutput={firstOutput}
            outputCount={outputs.length}
          />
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

// A card that leaves the document lets go of its picture at once: an <img> taken out of the document keeps
// its decoded picture until the script heap collects the element, which a long scroll outpaces.
function releaseWhenGone(element: HTMLImageElement | null) {
  if (!element) return;
  return () => element.removeAttribute("src");
}

function LeftPane({
  task,
  image,
  imageShown,
  onImageLoad,
  onImageError,
  firstOutput,
  outputCount,
}: {
  task: TaskRecord;
  image: string;
  imageShown: boolean;
  onImageLoad: () => void;
  onImageError: () => void;
  firstOutput: string | null;
  outputCount: number;
}) {
  const centred = "flex h-full w-full flex-col items-center justify-center gap-1.5 text-xs";
  if (task.status === "running")
    return (
      <div className={`${centred} text-blue-500`}>
        <SpinnerIcon className="h-6 w-6" />
        <span>生成中...</span>
      </div>
    );
  if (task.status === "error" && task.falRecoverable === true)
    return (
      <div className={`${centred} text-yellow-500`}>
        <RefreshIcon className="h-6 w-6" />
        <span>重连中</span>
      </div>
    );
  if (task.status === "error")
    return (
      <div className={`${centred} text-red-500`}>
        <WarningIcon className="h-6 w-6" />
        <span>失败</span>
      </div>
    );
  const placeholder = (
    <div className={`${centred} text-gray-300 dark:text-gray-600`}>
      <ImageIcon data-image-placeholder className="h-8 w-8" />
    </div>
  );
  if (task.status === "done" && image !== "" && firstOutput)
    return (
      <>
        {/* Decoded off the page thread; hidden behind the placeholder until it is ready. */}
        <img
          ref={releaseWhenGone}
          src={image}
          alt=""
          decoding="async"
          draggable={false}
          onLoad={onImageLoad}
          onError={onImageError}
          {...(imageShown
            ? { "data-image-id": firstOutput, className: "saveable-image h-full w-full object-cover" }
            : {
                "data-image-loading": "",
                className: "absolute inset-0 h-full w-full object-cover opacity-0",
              })}
        />
        {!imageShown && placeholder}
        {imageShown && outputCount > 1 && (
          <span
            data-output-count
            className="absolute bottom-1.5 right-1.5 rounded bg-black/60 px-1.5 text-[11px] text-white"
          >
            {outputCount}
          </span>
        )}
      </>
    );
  return placeholder;
}
