import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import { addOutputsToInputs, deleteTask, retryTask, reuseTask, updateTask } from "../../engine/taskEngine";
import { useEscapeClose } from "../../hooks/useEscapeClose";
import { useScrollLock } from "../../hooks/useScrollLock";
import { fetchImageBlob, renderMaskPreview } from "../../lib/canvasImage";
import { clipboardFailureText, copyImage, copyText } from "../../engine/copyActions";
import { formatElapsed, isLiveTask } from "../../lib/formatElapsed";
import { getCachedFullImage, loadFullImage } from "../../lib/imageCache";
import type { TaskRecord } from "../../lib/records";
import { aspectRatioLabel } from "../../lib/sizeRules";
import {
  createdText,
  DetailTexts,
  detailModelText,
  detailProfileText,
  firstReferenceId,
  redactRawResponse,
  revisedPromptFor,
} from "../../lib/taskDetail";
import { useAppStore } from "../../store/appStore";
import { dismissAllTooltips } from "../../store/tooltipBus";
import { ActualValueChip } from "../ui/ActualValueChip";
import { DetailViewerLayer } from "./DetailViewerLayer";
import { ErrorActionButton } from "./ErrorActionButton";
import { ClockBadge } from "./ClockBadge";
import {
  ImagePlusIcon,
  RefreshIcon,
  ReuseIcon,
  SpinnerIcon,
  StarIcon,
  WarningIcon,
  CloseIcon,
  CodeIcon,
  CopyIcon,
  LinkIcon,
  TrashIcon,
} from "../ui/icons";
import { ImagePager } from "../ui/ImagePager";
import { DetailParameters, type ParameterCell } from "./DetailParameters";
import { ParamTag } from "./ParamTag";

const LIVE_TICK_MS = 1000;
const MIN_BADGE_OFFSET_PX = 8;

export const DeleteRecordConfirm = {
  title: "Delete record",
  message: "Delete this record and clean up images that are not referenced elsewhere?",
} as const;

interface LoadedOutput {
  id: string;
  dataUrl: string;
}

/** The detail view's layers for one shown task; mounted afresh for every task opened. */
export function TaskDetailPanel({ task }: { task: TaskRecord }) {
  const setDetailTaskId = useAppStore((state) => state.setDetailTaskId);
  const setLightboxImageId = useAppStore((state) => state.setLightboxImageId);
  const setConfirmDialog = useAppStore((state) => state.setConfirmDialog);
  const showToast = useAppStore((state) => state.showToast);

  const panelRef = useRef<HTMLDivElement>(null);
  const linkPanelRef = useRef<HTMLDivElement>(null);
  const responsePanelRef = useRef<HTMLDivElement>(null);
  const imagePaneRef = useRef<HTMLDivElement>(null);
  const outputImageRef = useRef<HTMLImageElement>(null);

  const [outputIndex, setOutputIndex] = useState(0);
  const [references, setReferences] = useState<Record<string, string>>({});
  const [output, setOutput] = useState<LoadedOutput | null>(null);
  const [measuredRatio, setMeasuredRatio] = useState<Record<string, string>>({});
  const [measuredSize, setMeasuredSize] = useState<Record<string, string>>({});
  const [maskPreview, setMaskPreview] = useState("");
  const [now, setNow] = useState(() => Date.now());
  const [badgeOffset, setBadgeOffset] = useState(MIN_BADGE_OFFSET_PX);
  const [linkListOpen, setLinkListOpen] = useState(false);
  const [responseOpen, setResponseOpen] = useState(false);

  const close = useCallback(() => setDetailTaskId(null), [setDetailTaskId]);
  useEscapeClose(true, close);
  useScrollLock(true, [panelRef, linkPanelRef, responsePanelRef]);

  const outputs = Array.isArray(task.outputImages) ? task.outputImages : [];
  const inputIds = Array.isArray(task.inputImageIds) ? task.inputImageIds : [];
  const shownOutputId = outputs[outputIndex] ?? "";
  const live = isLiveTask(task);
  const reconnecting = task.status === "error" && task.falRecoverable === true;
  const shownActualParams =
    (shownOutputId ? task.actualParamsByImage?.[shownOutputId] : undefined) ?? task.actualParams;
  const revisedPrompt = revisedPromptFor(task, shownOutputId);
  const elapsedText = formatElapsed(task, now);
  const rawImageUrls = Array.isArray(task.rawImageUrls) ? task.rawImageUrls : [];
  const rawResponse = typeof task.rawResponsePayload === "string" ? task.rawResponsePayload : "";

  // The reference pictures (and the mask), whenever the record changes.
  useEffect(() => {
    const ids = [...new Set([...inputIds, ...(task.maskImageId ? [task.maskImageId] : [])])];
    let current = true;
    const found: Record<string, string> = {};
    const missing: string[] = [];
    for (const id of ids) {
      const cached = getCachedFullImage(id);
      if (cached !== null) found[id] = cached;
      else missing.push(id);
    }
    setReferences((previous) => {
      // Pictures already shown for this record stay while a changed record (a favourite mark) reloads.
      const next: Record<string, string> = {};
      for (const id of ids) if (previous[id] !== undefined) next[id] = previous[id];
      return { ...next, ...found };
    });
    for (const id of missing) {
      loadFullImage(id).then(
        (dataUrl) => {
          if (current && dataUrl) setReferences((previous) => ({ ...previous, [id]: dataUrl }));
        },
        () => undefined,
      );
    }
    return () => {
      current = false;
    };
  }, [task]);

  // The output shown.
  useEffect(() => {
    if (!shownOutputId) {
      setOutput(null);
      return;
    }
    const cached = getCachedFullImage(shownOutputId);
    if (cached !== null) {
      setOutput({ id: shownOutputId, dataUrl: cached });
      return;
    }
    let current = true;
    setOutput(null);
    loadFullImage(shownOutputId).then(
      (dataUrl) => {
        if (current) setOutput(dataUrl ? { id: shownOutputId, dataUrl } : null);
      },
      () => {
        if (current) setOutput(null);
      },
    );
    return () => {
      current = false;
    };
  }, [shownOutputId]);

  // The mask preview of the mask target.
  const maskTargetUrl = task.maskTargetImageId ? (references[task.maskTargetImageId] ?? "") : "";
  const maskUrl = task.maskImageId ? (references[task.maskImageId] ?? "") : "";
  useEffect(() => {
    setMaskPreview("");
    if (!maskTargetUrl || !maskUrl) return;
    let current = true;
    renderMaskPreview(maskTargetUrl, maskUrl).then(
      (preview) => {
        if (current) setMaskPreview(preview);
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [maskTargetUrl, maskUrl]);

  useEffect(() => {
    if (!live) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), LIVE_TICK_MS);
    return () => clearInterval(timer);
  }, [live]);

  const shownOutput = output && output.id === shownOutputId ? output : null;

  const measureBadgeOffset = useCallback(() => {
    const image = outputImageRef.current;
    const pane = imagePaneRef.current;
    if (!image || !pane) return;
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

  const copyWithToasts = (text: string, success: string, fallback: string) => {
    copyText(text).then(
      () => showToast(success, "success"),
      (failure) => showToast(clipboardFailureText(fallback, failure), "error"),
    );
  };

  const errorText = task.error || DetailTexts.generationFailed;
  const profileText = detailProfileText(task);
  const modelText = detailModelText(task);

  const copyReference = () => {
    const id = firstReferenceId(task);
    const dataUrl = id ? references[id] : undefined;
    if (!dataUrl) return;
    fetchImageBlob(dataUrl)
      .then(copyImage)
      .then(
        () => showToast("参考图已复制", "success"),
        (failure) => {
          console.error(failure);
          showToast(clipboardFailureText("复制参考图失败", failure), "error");
        },
      );
  };

  const onRootClick = (event: MouseEvent<HTMLDivElement>) => {
    if (panelRef.current && event.target instanceof Node && panelRef.current.contains(event.target)) return;
    close();
  };

  const showBadges = Boolean(measuredRatio[shownOutputId] && measuredSize[shownOutputId]);
  const count = outputs.length;

  const imagePane = (() => {
    if (task.status === "done" && count > 0 && shownOutput) {
      return (
        <>
          <img
            ref={outputImageRef}
            src={shownOutput.dataUrl}
            data-image-id={shownOutput.id}
            alt=""
            draggable={false}
            className="saveable-image max-h-[calc(100%-2rem)] max-w-[calc(100%-2rem)] cursor-zoom-in rounded-lg object-contain shadow-md"
            onLoad={() => onOutputLoad(shownOutput.id)}
            onClick={() => setLightboxImageId(shownOutput.id, outputs)}
          />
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
          {count > 1 && (
            <ImagePager
              look="detail"
              position={outputIndex}
              count={count}
              onStep={(delta) => setOutputIndex((index) => (index + delta + count) % count)}
            />
          )}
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
                  setResponseOpen(true);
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
                    setLinkListOpen(true);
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

  const isGemini = task.apiProviderType === "gemini";
  const params = task.params ?? ({} as TaskRecord["params"]);
  const cells: ParameterCell[] = isGemini
    ? [
        { label: "比例", value: params.geminiAspectRatio ?? "1:1" },
        { label: "分辨率", value: String(params.geminiResolution ?? "2k").toUpperCase() },
        { label: "模型", value: params.geminiVariant === "pro" ? "Pro" : "Flash" },
        { label: "数量", value: <ParamTag task={task} paramKey="n" /> },
      ]
    : [
        { label: "尺寸", value: <ParamTag task={task} paramKey="size" actualParams={shownActualParams} /> },
        {
          label: "质量",
          value: <ParamTag task={task} paramKey="quality" actualParams={shownActualParams} />,
        },
        {
          label: "格式",
          value: <ParamTag task={task} paramKey="output_format" actualParams={shownActualParams} />,
        },
        {
          label: "审核",
          value: <ParamTag task={task} paramKey="moderation" actualParams={shownActualParams} />,
        },
        { label: "数量", value: <ParamTag task={task} paramKey="n" /> },
        ...(params.output_compression !== null && params.output_compression !== undefined
          ? [
              {
                label: "压缩率",
                value: (
                  <ParamTag task={task} paramKey="output_compression" actualParams={shownActualParams} />
                ),
              },
            ]
          : []),
      ];
  const created = createdText(task.createdAt);
  const actionButton =
    "inline-flex items-center justify-center gap-1.5 rounded-xl border border-gray-200 px-3 py-2 text-sm text-gray-700 hover:bg-gray-50 disabled:cursor-not-allowed disabled:opacity-40 dark:border-gray-700 dark:text-gray-200 dark:hover:bg-gray-800";

  return (
    <>
      <div
        data-no-drag-select
        data-testid="task-detail"
        className="animate-overlay-in fixed inset-0 z-50 flex items-center justify-center bg-black/40 p-0 backdrop-blur-sm md:p-6"
        onClick={onRootClick}
      >
        <div
          ref={panelRef}
          role="dialog"
          aria-modal="true"
          className="animate-modal-in relative flex h-full w-full flex-col overflow-y-auto bg-white shadow-2xl md:h-[min(88vh,860px)] md:max-w-6xl md:flex-row md:overflow-hidden md:rounded-2xl dark:bg-gray-900"
        >
          <div className="flex items-center justify-end border-b border-gray-200 px-3 py-2 md:hidden dark:border-gray-800">
            <button
              type="button"
              aria-label="关闭"
              className="rounded-lg p-1.5 text-gray-500 hover:bg-gray-100"
              onClick={close}
            >
              <CloseIcon className="h-5 w-5" />
            </button>
          </div>
          <button
            type="button"
            aria-label="关闭"
            className="absolute right-3 top-3 z-10 hidden rounded-lg p-1.5 text-gray-500 hover:bg-gray-100 md:inline-flex dark:hover:bg-gray-800"
            onClick={close}
          >
            <CloseIcon className="h-5 w-5" />
          </button>
          <div
            ref={imagePaneRef}
            data-image-pane
            className="relative flex h-64 min-h-64 shrink-0 items-center justify-center bg-gray-100 md:h-auto md:w-1/2 dark:bg-gray-950"
          >
            {imagePane}
          </div>
          <div className="flex min-h-0 flex-1 flex-col md:w-1/2">
            <div data-selectable-text className="min-h-0 flex-1 space-y-4 p-5 md:overflow-y-auto md:pt-12">
              <section>
                <div className="mb-1.5 flex items-center gap-2">
                  <h3 className="text-sm font-semibold text-gray-900 dark:text-gray-100">输入内容</h3>
                  {task.prompt ? (
                    <button
                      type="button"
                      title="复制提示词"
                      className="rounded p-1 text-gray-400 hover:bg-gray-100 hover:text-gray-700 dark:hover:bg-gray-800"
                      onClick={() => copyWithToasts(task.prompt, "提示词已复制", "复制提示词失败")}
                    >
                      <CopyIcon className="h-3.5 w-3.5" />
                    </button>
                  ) : null}
                </div>
                <p
                  data-detail-prompt
                  className="whitespace-pre-wrap break-words text-sm text-gray-700 dark:text-gray-300"
                >
                  {task.prompt || DetailTexts.noPrompt}
                </p>
                {revisedPrompt !== "" && (
                  <div className="mt-2">
                    <ActualValueChip
                      value={revisedPrompt}
                      variant="highlight"
                      className="flex w-full justify-start whitespace-pre-wrap break-words py-1 text-left text-sm"
                    />
                  </div>
                )}
              </section>
              {inputIds.length > 0 && (
                <section>
                  <div className="mb-1.5 flex items-center gap-2">
                    <h3 className="text-sm font-semibold text-gray-900 dark:text-gray-100">参考图</h3>
                    <button
                      type="button"
                      title="复制参考图"
                      className="rounded p-1 text-gray-400 hover:bg-gray-100 hover:text-gray-700 dark:hover:bg-gray-800"
                      onClick={copyReference}
                    >
                      <CopyIcon className="h-3.5 w-3.5" />
                    </button>
                  </div>
                  <div className="flex flex-wrap gap-2">
                    {inputIds.map((id, position) => {
                      const isMaskTarget = id === task.maskTargetImageId;
                      const source = isMaskTarget && maskPreview ? maskPreview : references[id];
                      return (
                        <button
                          key={`${id}-${position}`}
                          type="button"
                          data-reference-thumb
                          data-image-id={id}
                          className={`relative h-16 w-16 overflow-hidden rounded-lg bg-gray-100 dark:bg-gray-800 ${
                            isMaskTarget
                              ? "border-[3px] border-blue-500"
                              : "border border-gray-200 dark:border-gray-700"
                          }`}
                          onClick={() => setLightboxImageId(id, inputIds)}
                        >
                          {source ? (
                            <img
                              src={source}
                              data-image-id={id}
                              alt=""
                              draggable={false}
                              className="h-full w-full object-cover"
                            />
                          ) : null}
                          {isMaskTarget && (
                            <span className="absolute bottom-0 left-0 right-0 bg-blue-500/90 text-center text-[10px] text-white">
                              遮罩
                            </span>
                          )}
                        </button>
                      );
                    })}
                  </div>
                </section>
              )}
              <DetailParameters
                showSource={Boolean(task.apiProvider || task.apiProfileName || task.apiModel)}
                profileText={profileText}
                modelText={modelText}
                cells={cells}
              />
              <p data-timing-line className="text-xs text-gray-400">
                {"创建于 "}
                {created}
                {elapsedText !== null ? ` · 耗时 ${elapsedText}` : ""}
              </p>
            </div>
            <div className="grid grid-cols-4 gap-2 border-t border-gray-200 p-4 sm:flex sm:justify-end dark:border-gray-800">
              <button
                type="button"
                className={`${actionButton} col-span-2`}
                onClick={() => {
                  void reuseTask(task);
                  close();
                }}
              >
                <ReuseIcon className="h-4 w-4" />
                复用配置
              </button>
              <button
                type="button"
                className={`${actionButton} col-span-2`}
                disabled={outputs.length === 0}
                onClick={() => {
                  void addOutputsToInputs(task);
                  close();
                }}
              >
                <ImagePlusIcon className="h-4 w-4" />
                编辑输出
              </button>
              <button
                type="button"
                className={`${actionButton} col-span-3 text-red-600 dark:text-red-400`}
                onClick={() => {
                  close();
                  setConfirmDialog({ ...DeleteRecordConfirm, action: () => deleteTask(task) });
                }}
              >
                <TrashIcon className="h-4 w-4" />
                删除记录
              </button>
              <button
                type="button"
                title={task.isFavorite ? "取消收藏" : "收藏记录"}
                className={`${actionButton} col-span-1 ${task.isFavorite ? "text-yellow-500" : ""}`}
                onClick={() => updateTask(task.id, { isFavorite: !task.isFavorite })}
              >
                <StarIcon filled={task.isFavorite === true} className="h-4 w-4" />
              </button>
            </div>
          </div>
        </div>
      </div>
      {linkListOpen && rawImageUrls.length > 0 && (
        <DetailViewerLayer
          data-testid="raw-image-links"
          heading={`原始图片链接 (${rawImageUrls.length})`}
          panelRef={linkPanelRef}
          onCopyAll={() => copyWithToasts(rawImageUrls.join("\n"), "复制成功", "复制失败")}
          onClose={() => setLinkListOpen(false)}
        >
          <ul className="space-y-2">
            {rawImageUrls.map((url, index) => (
              <li key={`${index}-${url}`} className="flex items-center gap-2 text-sm">
                <span className="shrink-0 text-gray-500">图片 {index + 1}</span>
                <span
                  data-selectable-text
                  title={url}
                  className="min-w-0 flex-1 truncate font-mono text-xs text-gray-700 dark:text-gray-300"
                >
                  {url}
                </span>
                <button
                  type="button"
                  title="复制链接"
                  className="inline-flex shrink-0 items-center gap-1 rounded-lg border border-gray-200 px-2 py-1 text-xs text-gray-600 hover:bg-gray-50 dark:border-gray-700 dark:text-gray-300 dark:hover:bg-gray-800"
                  onClick={() => copyWithToasts(url, "复制成功", "复制失败")}
                >
                  <CopyIcon className="h-3.5 w-3.5" />
                  <span className="hidden sm:inline">复制</span>
                </button>
              </li>
            ))}
          </ul>
        </DetailViewerLayer>
      )}
      {responseOpen && rawResponse !== "" && (
        <DetailViewerLayer
          data-testid="raw-response"
          heading="原始响应数据"
          panelRef={responsePanelRef}
          onCopyAll={() => copyWithToasts(rawResponse, "复制成功", "复制失败")}
          onClose={() => setResponseOpen(false)}
          onPanelMouseDown={(event) => {
            const text = event.currentTarget.querySelector("pre");
            if (!(event.target instanceof Node) || !text?.contains(event.target))
              window.getSelection()?.removeAllRanges();
          }}
        >
          <pre
            data-selectable-text
            className="whitespace-pre-wrap break-all font-mono text-xs text-gray-700 dark:text-gray-300"
          >
            {redactRawResponse(rawResponse)}
          </pre>
        </DetailViewerLayer>
      )}
    </>
  );
}
