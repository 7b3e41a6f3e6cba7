import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { retryTask } from "../../engine/taskEngine";
import type { TaskRecord } from "../../lib/records";
import { aspectRatioLabel } from "../../lib/sizeRules";
import { useAppStore } from "../../store/appStore";
import { dismissAllTooltips } from "../../store/tooltipBus";
import { CodeIcon, CopyIcon, LinkIcon, RefreshIcon, SpinnerIcon, WarningIcon } from "../ui/icons";
import { ImagePager } from "../ui/ImagePager";
import { ClockBadge } from "./ClockBadge";
import { ErrorActionButton } from "./ErrorActionButton";

const MIN_BADGE_OFFSET_PX = 8;

export interface DetailImagePaneProps {
  task: TaskRecord;
  outputs: string[];
  outputIndex: number;
  onStep: (delta: number) => void;
  shownOutput: { id: string; dataUrl: string } | null;
  elapsedText: string | null;
  errorText: string;
  rawResponse: string;
  rawImageUrls: string[];
  copyWithToasts: (text: string, success: string, fallback: string) => void;
  onOpenResponse: () => void;
  onOpenLinkList: () => void;
  close: () => void;
}

/**
 * The detail view's picture side: the output shown with its measured ratio and size (or the clock), the
 * pager; the spinner or reconnecting mark while it runs; the error with its actions.
 */
export function DetailImagePane({
  task,
  outputs,
  outputIndex,
  onStep,
  shownOutput,
  elapsedText,
  errorText,
  rawResponse,
  rawImageUrls,
  copyWithToasts,
  onOpenResponse,
  onOpenLinkList,
  close,
}: DetailImagePaneProps) {
  const setLightboxImageId = useAppStore((state) => state.setLightboxImageId);
  const imagePaneRef = useRef<HTMLDivElement>(null);
  const outputImageRef = useRef<HTMLImageElement>(null);
  const [measuredRatio, setMeasuredRatio] = useState<Record<string, string>>({});
  const [measuredSize, setMeasuredSize] = useState<Record<string, string>>({});
  const [badgeOffset, setBadgeOffset] = useState(MIN_BADGE_OFFSET_PX);
  // Outputs whose pictures failed to decode (damaged files): the pane shows none rather than a broken image.
  const [undecodable, setUndecodable] = useState<ReadonlySet<string>>(() => new Set());

  const shownOutputId = outputs[outputIndex] ?? "";
  const reconnecting = task.status === "error" && task.falRecoverable === true;
  const count = outputs.length;

  const measureBadgeOffset = useCallback(() => {
    const image = outputImageRef.current;
    const pane = imagePaneRef.current;
    if (!image || !pane) {
      setBadgeOffset(MIN_BADGE_OFFSET_PX);
      return;
    }
    const offset = image.getBoundingClientRect().left - pane.getBoundingClientRect().left;
    setBadgeOffset(Math.max(MIN_BADGE_OFFSET_PX, Number.isFinite(offset) ? offset : 0));
  }, []);
  useLayoutEffect(measureBadgeOffset, [shownOutput?.dataUrl, measureBadgeOffset]);
  useEffect(() => {
    window.addEventListener("resize", measureBadgeOffset);
    return () => window.removeEventListener("resize", measureBadgeOffset);
  }, [measureBadgeOffset]);

  const onOutputLoad = (id: string) => {
    const image = outputImageRef.current;
    if (image && image.naturalWidth > 0 && image.naturalHeight > 0) {
      const { naturalWidth: width, naturalHeight: height } = image;
      setMeasuredRatio((previous) => ({ ...previous, [id]: aspectRatioLabel(width, height) }));
      setMeasuredSize((previous) => ({ ...previous, [id]: `${width}×${height}` }));
    }
    measureBadgeOffset();
  };
  const showBadges = Boolean(measuredRatio[shownOutputId] && measuredSize[shownOutputId]);
  const pictureShows = shownOutput !== null && !undecodable.has(shownOutput.id);

  const content = (() => {
    if (task.status === "done" && count > 0 && shownOutput) {
      return (
        <>
          {pictureShows && (
            <img
              ref={outputImageRef}
              src={shownOutput.dataUrl}
              data-image-id={shownOutput.id}
              alt=""
              draggable={false}
              className="saveable-image max-h-[calc(100%-2rem)] max-w-[calc(100%-2rem)] cursor-zoom-in rounded-lg object-contain shadow-md"
              onLoad={() => onOutputLoad(shownOutput.id)}
              onError={() => {
                setUndecodable((previous) => new Set(previous).add(shownOutput.id));
                setBadgeOffset(MIN_BADGE_OFFSET_PX);
              }}
              onClick={() => setLightboxImageId(shownOutput.id, outputs)}
            />
          )}
          <div className="absolute flex gap-1.5" style={{ top: 15, left: badgeOffset }} data-image-badges>
            {showBadges ? (
              <>
                <span className="rounded-md bg-black/60 px-1.5 py-0.5 font-mono text-[11px] text-white">
                  {measuredRatio[shownOutputId]}
                </span>
                <span className="rounded-md bg-black/60 px-1.5 py-0.5 text-[11px] text-white">
                  {measuredSize[shownOutputId]}
                </span>
              </>
            ) : (
              elapsedText !== null && <ClockBadge text={elapsedText} />
            )}
          </div>
          {count > 1 && <ImagePager look="detail" position={outputIndex} count={count} onStep={onStep} />}
        </>
      );
    }
    if (task.status === "running" || reconnecting) {
      return (
        <>
          <div className="absolute left-3 top-3">
            {elapsedText !== null && <ClockBadge text={elapsedText} />}
          </div>
          {task.status === "running" ? (
            <SpinnerIcon data-detail-spinner className="h-12 w-12 animate-spin text-blue-500" />
          ) : (
            <div className="flex flex-col items-center gap-2 text-yellow-600 dark:text-yellow-400">
              <RefreshIcon className="h-10 w-10" />
              <span className="text-sm">重连中</span>
            </div>
          )}
        </>
      );
    }
    if (task.status === "error") {
      return (
        <div data-error-block className="flex max-w-md flex-col items-center gap-3 px-6 text-center">
          <WarningIcon className="h-10 w-10 text-red-500" />
          <p className="line-clamp-4 whitespace-pre-wrap break-words text-sm text-red-600 dark:text-red-400">
            {errorText}
          </p>
          <div className="flex flex-wrap justify-center gap-2">
            <ErrorActionButton
              label="复制完整报错"
              clickTooltip="delayed"
              onClick={() => copyWithToasts(errorText, "完整报错已复制", "复制报错失败")}
            >
              <CopyIcon className="h-4 w-4" />
            </ErrorActionButton>
            {rawResponse !== "" && (
              <ErrorActionButton
                label="查看原始响应"
                clickTooltip="dismiss"
                onClick={() => {
                  dismissAllTooltips();
                  onOpenResponse();
                }}
              >
                <CodeIcon className="h-4 w-4" />
              </ErrorActionButton>
            )}
            {rawImageUrls.length > 0 && (
              <ErrorActionButton
                label="复制图片链接"
                clickTooltip={rawImageUrls.length === 1 ? "delayed" : "dismiss"}
                onClick={() => {
                  if (rawImageUrls.length === 1) {
                    copyWithToasts(rawImageUrls[0], "图片链接已复制", "复制链接失败");
                  } else {
                    dismissAllTooltips();
                    onOpenLinkList();
                  }
                }}
              >
                <LinkIcon className="h-4 w-4" />
              </ErrorActionButton>
            )}
            <ErrorActionButton
              label="重试任务"
              clickTooltip="delayed"
              onClick={() => {
                void retryTask(task);
                close();
              }}
            >
              <RefreshIcon className="h-4 w-4" />
            </ErrorActionButton>
          </div>
        </div>
      );
    }
    return null;
  })();

  return (
    <div
      ref={imagePaneRef}
      data-image-pane
      className="relative flex h-64 min-h-64 shrink-0 items-center justify-center bg-gray-100 md:h-auto md:w-1/2 dark:bg-gray-950"
    >
      {content}
    </div>
  );
}
