import { useCallback, useRef, useState, type MouseEvent, type RefObject } from "react";
import { clipboardFailureText, copyImage, copyText } from "../../engine/copyActions";
import { useEscapeClose } from "../../hooks/useEscapeClose";
import { useScrollLock } from "../../hooks/useScrollLock";
import { fetchImageBlob } from "../../lib/canvasImage";
import { formatElapsed, isLiveTask } from "../../lib/formatElapsed";
import type { TaskRecord } from "../../lib/records";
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
import { ActualValueChip } from "../ui/ActualValueChip";
import { CloseIcon, CopyIcon } from "../ui/icons";
import { DetailImagePane } from "./DetailImagePane";
import { DetailParameters, type ParameterCell } from "./DetailParameters";
import { DetailToolbar } from "./DetailToolbar";
import { DetailViewerLayer } from "./DetailViewerLayer";
import { ParamTag } from "./ParamTag";
import { useLiveClock, useMaskPreviewOf, useOutputPicture, useReferencePictures } from "./useDetailImages";

/** The detail view's layers for one shown task; mounted afresh for every task opened. */
export function TaskDetailPanel({
  task,
  panelRef,
}: {
  task: TaskRecord;
  /** The panel: it holds the focus while the view is open (the caller's layer). */
  panelRef: RefObject<HTMLDivElement | null>;
}) {
  const setDetailTaskId = useAppStore((state) => state.setDetailTaskId);
  const setLightboxImageId = useAppStore((state) => state.setLightboxImageId);
  const showToast = useAppStore((state) => state.showToast);

  const linkPanelRef = useRef<HTMLDivElement>(null);
  const responsePanelRef = useRef<HTMLDivElement>(null);

  const [outputIndex, setOutputIndex] = useState(0);
  const [linkListOpen, setLinkListOpen] = useState(false);
  const [responseOpen, setResponseOpen] = useState(false);

  const close = useCallback(() => setDetailTaskId(null), [setDetailTaskId]);
  useEscapeClose(true, close);
  useScrollLock(true, [panelRef, linkPanelRef, responsePanelRef]);

  const outputs = task.outputImages;
  const inputIds = task.inputImageIds;
  const shownOutputId = outputs[outputIndex] ?? "";
  const shownActualParams =
    (shownOutputId ? task.actualParamsByImage?.[shownOutputId] : undefined) ?? task.actualParams;
  const revisedPrompt = revisedPromptFor(task, shownOutputId);
  const now = useLiveClock(isLiveTask(task));
  const elapsedText = formatElapsed(task, now);
  const rawImageUrls = task.rawImageUrls ?? [];
  const rawResponse = task.rawResponsePayload ?? "";

  const references = useReferencePictures(task);
  const shownOutput = useOutputPicture(shownOutputId);
  const maskPreview = useMaskPreviewOf(
    task.maskTargetImageId ? (references[task.maskTargetImageId] ?? "") : "",
    task.maskImageId ? (references[task.maskImageId] ?? "") : "",
  );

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

  // Only a click that both began and ended on the backdrop closes the view: a text selection dragged out of
  // the panel ends with a click on the root, the common ancestor of where it began and ended.
  const pressedOnBackdrop = useRef(false);
  const releasedOnBackdrop = useRef(false);
  const onBackdrop = (target: EventTarget | null) =>
    !(panelRef.current && target instanceof Node && panelRef.current.contains(target));
  const onRootClick = (event: MouseEvent<HTMLDivElement>) => {
    const closes = pressedOnBackdrop.current && releasedOnBackdrop.current && onBackdrop(event.target);
    pressedOnBackdrop.current = false;
    releasedOnBackdrop.current = false;
    if (closes) close();
  };

  const count = outputs.length;

  const isGemini = task.apiProviderType === "gemini";
  const params = task.params;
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

  return (
    <>
      <div
        data-no-drag-select
        data-testid="task-detail"
        className="animate-overlay-in fixed inset-0 z-50 flex items-center justify-center bg-black/40 p-0 backdrop-blur-sm md:p-6"
        onMouseDown={(event) => {
          pressedOnBackdrop.current = onBackdrop(event.target);
        }}
        onMouseUp={(event) => {
          releasedOnBackdrop.current = onBackdrop(event.target);
        }}
        onClick={onRootClick}
      >
        <div
          ref={panelRef}
          role="dialog"
          aria-modal="true"
          tabIndex={-1}
          className="animate-modal-in relative outline-none flex h-full w-full flex-col overflow-y-auto bg-white shadow-2xl md:h-[min(88vh,860px)] md:max-w-6xl md:flex-row md:overflow-hidden md:rounded-2xl dark:bg-gray-900"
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
          <DetailImagePane
            task={task}
            outputs={outputs}
            outputIndex={outputIndex}
            onStep={(delta) => setOutputIndex((index) => (index + delta + count) % count)}
            shownOutput={shownOutput}
            elapsedText={elapsedText}
            errorText={errorText}
            rawResponse={rawResponse}
            rawImageUrls={rawImageUrls}
            copyWithToasts={copyWithToasts}
            onOpenResponse={() => setResponseOpen(true)}
            onOpenLinkList={() => setLinkListOpen(true)}
            close={close}
          />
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
            <DetailToolbar task={task} hasOutputs={outputs.length > 0} close={close} />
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
