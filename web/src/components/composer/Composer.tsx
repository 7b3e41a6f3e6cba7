import { useEffect, useMemo, useRef, useState, type ReactNode, type TouchEvent } from "react";
import { submitTask } from "../../engine/taskEngine";
import { useMaskPreview } from "../../hooks/useMaskPreview";
import { usePageImageIntake } from "../../hooks/usePageImageIntake";
import {
  committedCompression,
  committedCount,
  deriveComposer,
  fieldNumber,
  submitButtonHint,
  submitButtonTitle,
} from "../../lib/composerModel";
import type { GenerationParams } from "../../lib/records";
import { changedParams, maxImagesPerRequest, normalizeImageSize, normalizeParams } from "../../lib/sizeRules";
import { useAppStore } from "../../store/appStore";
import { dismissAllTooltips } from "../../store/tooltipBus";
import { BatchActionBar } from "../history/BatchActionBar";
import { DropOverlay } from "./DropOverlay";
import { PlusIcon } from "../ui/icons";
import { PromptEditor, type PromptEditorHandle } from "./PromptEditor";
import { ReferenceStrip, type ReferenceStripHandle } from "./ReferenceStrip";
import { SelectMenu, type SelectOption } from "../ui/SelectMenu";
import { DeferredSizePickerDialog } from "../../shell/deferredViews";
import { TooltipBubble } from "../ui/TooltipBubble";

export const NARROW_WIDTH = 640;
const COUNT_HINT_MS = 2000;
const COMPRESSION_TOUCH_MS = 450;
const HANDLE_SWIPE_PX = 30;
const HANDLE_MOVED_PX = 10;
const TOUCH_CLICK_WINDOW_MS = 600;

const same = (values: readonly string[]): SelectOption<string>[] =>
  values.map((value) => ({ label: value, value }));
const QUALITY_OPTIONS = same(["auto", "low", "medium", "high", "xhigh", "max"]);
const ADB_QUALITY_OPTIONS = same(["low", "medium", "high"]);
const FORMAT_OPTIONS: SelectOption<string>[] = [
  { label: "PNG", value: "png" },
  { label: "JPEG", value: "jpeg" },
  { label: "WebP", value: "webp" },
];
const MODERATION_OPTIONS = same(["auto", "low"]);
const ASPECT_OPTIONS = same(["1:1", "2:3", "3:2", "3:4", "4:3", "4:5", "5:4", "9:16", "16:9", "21:9"]);
const RESOLUTION_OPTIONS: SelectOption<string>[] = [
  { label: "512", value: "512" },
  { label: "1K", value: "1k" },
  { label: "2K", value: "2k" },
  { label: "4K", value: "4k" },
];
const VARIANT_OPTIONS: SelectOption<string>[] = [
  { label: "Pro · 高质量", value: "pro" },
  { label: "Flash · 高速", value: "flash" },
];
const ADB_QUALITIES = new Set(["low", "medium", "high"]);

const FIELD_CLASS =
  "h-9 w-full rounded-xl border border-gray-200 bg-white px-3 text-sm text-gray-700 outline-none focus:border-blue-300 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-200";
const SELECT_CLASS =
  "h-9 border border-gray-200 px-3 text-sm text-gray-700 dark:border-gray-700 dark:text-gray-200";

function isNarrow(): boolean {
  return window.innerWidth < NARROW_WIDTH;
}

function Control({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="min-w-0">
      <div className="mb-1 text-[11px] text-gray-400 dark:text-gray-500">{label}</div>
      {children}
    </div>
  );
}

function ArrowRightIcon({ className }: { className: string }) {
  return (
    <svg
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2.2}
      aria-hidden="true"
      className={className}
    >
      <path d="M5 12h14M13 6l6 6-6 6" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

/** The input bar at the bottom of the page: prompt, reference images, parameters and the submit button. */
export function Composer() {
  const prompt = useAppStore((state) => state.prompt);
  const inputImages = useAppStore((state) => state.inputImages);
  const maskDraft = useAppStore((state) => state.maskDraft);
  const params = useAppStore((state) => state.params);
  const settings = useAppStore((state) => state.settings);
  const reusedTaskApiProfileId = useAppStore((state) => state.reusedTaskApiProfileId);
  const tasks = useAppStore((state) => state.tasks);
  const setParams = useAppStore((state) => state.setParams);
  const setShowSettings = useAppStore((state) => state.setShowSettings);

  const count = inputImages.length;
  const derived = useMemo(
    () => deriveComposer({ settings, reusedTaskApiProfileId, tasks, prompt, referenceCount: count }),
    [settings, reusedTaskApiProfileId, tasks, prompt, count],
  );
  const { referenceLimit, configured, running, canSubmit, isGemini, isAdb, effectiveSettings } = derived;
  const countLimit = maxImagesPerRequest();
  const sizeLabel = normalizeImageSize(params.size) || "auto";
  const full = count >= referenceLimit;
  const hasMask = maskDraft !== null;
  const maskTarget = maskDraft
    ? inputImages.find((image) => image.id === maskDraft.targetImageId)
    : undefined;
  const maskPreviewUrl = useMaskPreview(maskDraft, maskTarget);
  const dropOverlayVisible = usePageImageIntake();

  const [narrow, setNarrow] = useState(isNarrow);
  const [sizePickerOpen, setSizePickerOpen] = useState(false);
  const [compressionText, setCompressionText] = useState(() =>
    params.output_compression === null ? "" : String(params.output_compression),
  );
  const [countText, setCountText] = useState(() => String(params.n));
  const [countFocused, setCountFocused] = useState(false);
  const [countHintVisible, setCountHintVisible] = useState(false);
  const [compressionHintVisible, setCompressionHintVisible] = useState(false);
  const [addHover, setAddHover] = useState(false);
  const [submitHover, setSubmitHover] = useState(false);
  const [collapsed, setCollapsed] = useState(false);

  const editor = useRef<PromptEditorHandle>(null);
  const strip = useRef<ReferenceStripHandle>(null);
  const stripGrid = useRef<HTMLDivElement>(null);
  const countInput = useRef<HTMLInputElement>(null);
  const countTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const compressionTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const handleTouch = useRef<{ startY: number; moved: boolean } | null>(null);
  const lastHandleTouchEnd = useRef(0);

  useEffect(() => {
    const onResize = () => setNarrow(isNarrow());
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  // Parameter upkeep: what breaks the rules is corrected in the store right after it was written there.
  useEffect(() => {
    const current = useAppStore.getState().params;
    const changes = changedParams(current, normalizeParams(current, effectiveSettings, count > 0));
    if (Object.keys(changes).length > 0) setParams(changes);
  }, [params, count, effectiveSettings, setParams]);
  useEffect(() => {
    if (isAdb && !ADB_QUALITIES.has(params.quality)) setParams({ quality: "medium" });
  }, [isAdb, params.quality, setParams]);

  useEffect(() => {
    setCompressionText(params.output_compression === null ? "" : String(params.output_compression));
  }, [params.output_compression]);
  useEffect(() => {
    setCountText(String(params.n));
  }, [params.n]);

  const dropCountTimer = () => {
    if (countTimer.current !== null) clearTimeout(countTimer.current);
    countTimer.current = null;
  };
  const dropCompressionTimer = () => {
    if (compressionTimer.current !== null) clearTimeout(compressionTimer.current);
    compressionTimer.current = null;
  };
  useEffect(
    () => () => {
      dropCountTimer();
      dropCompressionTimer();
    },
    [],
  );

  const showCountHint = () => {
    setCountHintVisible(true);
    dropCountTimer();
    countTimer.current = setTimeout(() => {
      countTimer.current = null;
      setCountHintVisible(false);
    }, COUNT_HINT_MS);
  };
  const hideCountHint = () => {
    dropCountTimer();
    setCountHintVisible(false);
  };

  const onCountChange = (text: string) => {
    setCountText(text);
    const value = fieldNumber(text);
    if (value !== null && value > countLimit) showCountHint();
    else hideCountHint();
  };
  const commitCount = () => {
    hideCountHint();
    const n = committedCount(countText, useAppStore.getState().params.n, countLimit);
    setCountText(String(n));
    setParams({ n });
  };

  // ArrowUp and an upward wheel at the limit do not raise the count; the wheel must be able to cancel.
  const countState = useRef({ countText, countFocused, n: params.n, countLimit });
  countState.current = { countText, countFocused, n: params.n, countLimit };
  const showCountHintRef = useRef(showCountHint);
  showCountHintRef.current = showCountHint;
  useEffect(() => {
    const input = countInput.current;
    if (!input) return;
    const stopAtLimit = (event: Event) => {
      const { countText: text, countFocused: focused, n, countLimit: limit } = countState.current;
      const value = fieldNumber(text) ?? n;
      if (focused && value >= limit) {
        event.preventDefault();
        showCountHintRef.current();
      }
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "ArrowUp") stopAtLimit(event);
    };
    const onWheel = (event: WheelEvent) => {
      if (event.deltaY < 0) stopAtLimit(event);
    };
    input.addEventListener("keydown", onKeyDown);
    input.addEventListener("wheel", onWheel, { passive: false });
    return () => {
      input.removeEventListener("keydown", onKeyDown);
      input.removeEventListener("wheel", onWheel);
    };
  }, []);

  const commitCompression = () => {
    const outcome = committedCompression(compressionText, useAppStore.getState().params.output_compression);
    setCompressionText(outcome.text);
    if (outcome.value !== undefined) setParams({ output_compression: outcome.value });
  };

  const submit = () => {
    if (configured) void submitTask();
    else setShowSettings(true);
  };
  const submitDisabled = running || (configured && !canSubmit);
  const submitTitle = submitButtonTitle({
    configured,
    running,
    referenceCount: count,
    referenceLimit,
    hasMask,
  });
  const submitHint = submitButtonHint({ configured, running });

  const onHandleTouchStart = (event: TouchEvent) => {
    handleTouch.current = { startY: event.touches[0]?.clientY ?? 0, moved: false };
  };
  const onHandleTouchMove = (event: TouchEvent) => {
    const record = handleTouch.current;
    const touch = event.touches[0];
    if (!record || !touch) return;
    const distance = touch.clientY - record.startY;
    if (Math.abs(distance) > HANDLE_MOVED_PX) record.moved = true;
    if (distance > HANDLE_SWIPE_PX) setCollapsed(true);
    else if (distance < -HANDLE_SWIPE_PX) setCollapsed(false);
  };
  const onHandleTouchEnd = (event: TouchEvent) => {
    const record = handleTouch.current;
    handleTouch.current = null;
    lastHandleTouchEnd.current = Date.now();
    // The tap's own click would toggle a second time.
    event.preventDefault();
    if (record && !record.moved) setCollapsed((current) => !current);
  };
  const onHandleClick = () => {
    if (Date.now() - lastHandleTouchEnd.current < TOUCH_CLICK_WINDOW_MS) return;
    setCollapsed((current) => !current);
  };

  const addButton = (wide: boolean) => (
    <div
      className={`relative ${wide ? "" : "shrink-0"}`}
      onMouseEnter={() => setAddHover(true)}
      onMouseLeave={() => setAddHover(false)}
    >
      <button
        type="button"
        data-add-reference
        aria-disabled={full || undefined}
        title={full ? `已达上限 ${referenceLimit} 张` : "添加参考图"}
        onClick={() => {
          if (!full) strip.current?.openFileChooser();
        }}
        className={`flex h-10 w-10 items-center justify-center rounded-full border transition-colors ${
          full
            ? "cursor-not-allowed border-gray-200 bg-gray-100 text-gray-300 dark:border-gray-700 dark:bg-gray-800 dark:text-gray-600"
            : "border-gray-200 bg-white text-gray-600 hover:bg-gray-50 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-300"
        }`}
      >
        <PlusIcon className="h-5 w-5" />
      </button>
      <TooltipBubble
        visible={full && addHover}
        content={`参考图数量已达上限（${referenceLimit} 张），无法继续添加`}
        className="whitespace-nowrap"
      />
    </div>
  );

  const submitButton = (wide: boolean) => (
    <div
      className={`relative ${wide ? "" : "min-w-0 flex-1"}`}
      onMouseEnter={() => setSubmitHover(true)}
      onMouseLeave={() => setSubmitHover(false)}
    >
      <button
        type="button"
        data-submit
        disabled={submitDisabled}
        title={submitTitle}
        onClick={submit}
        className={`flex h-10 items-center justify-center gap-2 rounded-full text-sm font-medium text-white transition-colors ${
          wide ? "w-10" : "w-full px-4"
        } ${
          submitDisabled
            ? "cursor-not-allowed bg-gray-300 opacity-50 dark:bg-gray-600"
            : configured
              ? "bg-blue-500 hover:bg-blue-600"
              : "bg-gray-400 hover:bg-gray-500 dark:bg-gray-600"
        }`}
      >
        <ArrowRightIcon className="h-5 w-5" />
        {!wide && <span>{hasMask ? "遮罩编辑" : "生成图像"}</span>}
      </button>
      <TooltipBubble
        visible={submitHover && submitHint !== null}
        content={submitHint ?? ""}
        className="whitespace-nowrap"
      />
    </div>
  );

  const countField = (
    <Control label="数量">
      <div className="relative">
        <input
          ref={countInput}
          type="number"
          min={1}
          max={countLimit}
          data-count-field
          value={countText}
          onChange={(event) => onCountChange(event.target.value)}
          onFocus={() => setCountFocused(true)}
          onBlur={() => {
            setCountFocused(false);
            commitCount();
          }}
          className={FIELD_CLASS}
        />
        <TooltipBubble
          visible={countHintVisible}
          content={`当前服务商最多一次生成 ${countLimit} 张`}
          className="whitespace-nowrap"
        />
      </div>
    </Control>
  );

  const compressionDisabled = params.output_format === "png";
  const paramControls = isGemini ? (
    <>
      <Control label="比例">
        <SelectMenu
          value={params.geminiAspectRatio ?? "1:1"}
          options={ASPECT_OPTIONS}
          onChange={(value) =>
            setParams({ geminiAspectRatio: value as GenerationParams["geminiAspectRatio"] })
          }
          className={SELECT_CLASS}
        />
      </Control>
      <Control label="分辨率">
        <SelectMenu
          value={params.geminiResolution ?? "2k"}
          options={RESOLUTION_OPTIONS}
          onChange={(value) => setParams({ geminiResolution: value as GenerationParams["geminiResolution"] })}
          className={SELECT_CLASS}
        />
      </Control>
      <Control label="模型">
        <SelectMenu
          value={params.geminiVariant ?? "flash"}
          options={VARIANT_OPTIONS}
          onChange={(value) => setParams({ geminiVariant: value as GenerationParams["geminiVariant"] })}
          className={SELECT_CLASS}
        />
      </Control>
      {countField}
    </>
  ) : (
    <>
      <Control label="尺寸">
        <button
          type="button"
          title="选择尺寸"
          data-size-control
          onClick={() => {
            dismissAllTooltips();
            setSizePickerOpen(true);
          }}
          className={`${FIELD_CLASS} truncate text-left font-mono`}
        >
          {sizeLabel}
        </button>
      </Control>
      <Control label="质量">
        <SelectMenu
          value={params.quality}
          options={isAdb ? ADB_QUALITY_OPTIONS : QUALITY_OPTIONS}
          onChange={(value) => setParams({ quality: value as GenerationParams["quality"] })}
          className={SELECT_CLASS}
        />
      </Control>
      <Control label="格式">
        <SelectMenu
          value={params.output_format}
          options={FORMAT_OPTIONS}
          onChange={(value) => setParams({ output_format: value as GenerationParams["output_format"] })}
          className={SELECT_CLASS}
        />
      </Control>
      <Control label="压缩率">
        <div
          className="relative"
          onMouseEnter={() => setCompressionHintVisible(true)}
          onClick={() => setCompressionHintVisible(true)}
          onMouseLeave={() => {
            dropCompressionTimer();
            setCompressionHintVisible(false);
          }}
          onTouchStart={() => {
            dropCompressionTimer();
            compressionTimer.current = setTimeout(() => {
              compressionTimer.current = null;
              setCompressionHintVisible(true);
            }, COMPRESSION_TOUCH_MS);
          }}
          onTouchEnd={dropCompressionTimer}
          onTouchCancel={() => {
            dropCompressionTimer();
            setCompressionHintVisible(false);
          }}
        >
          <input
            type="number"
            min={0}
            max={100}
            placeholder="0-100"
            data-compression-field
            disabled={compressionDisabled}
            value={compressionText}
            onChange={(event) => setCompressionText(event.target.value)}
            onBlur={commitCompression}
            className={`${FIELD_CLASS} ${compressionDisabled ? "cursor-not-allowed opacity-50" : ""}`}
          />
          <TooltipBubble
            visible={compressionHintVisible}
            content="仅 JPEG 和 WebP 支持压缩率"
            className="whitespace-nowrap"
          />
        </div>
      </Control>
      <Control label="审核">
        <SelectMenu
          value={params.moderation}
          options={MODERATION_OPTIONS}
          onChange={(value) => setParams({ moderation: value as GenerationParams["moderation"] })}
          className={SELECT_CLASS}
        />
      </Control>
      {countField}
    </>
  );

  const columns = narrow ? "grid-cols-2" : isGemini ? "grid-cols-4" : "grid-cols-6";
  const collapsedClass = narrow && collapsed ? " collapsed" : "";
  const summary = maskDraft ? `1 张遮罩主图 · ${count - 1} 张参考图` : `${count} 张参考图`;

  return (
    <>
      <div
        data-input-bar
        className="fixed inset-x-0 bottom-4 z-30 mx-auto w-full max-w-4xl px-3 sm:bottom-6 sm:px-4"
      >
        <div className="relative rounded-3xl border border-white/60 bg-white/80 p-3 shadow-xl backdrop-blur-xl sm:p-4 dark:border-gray-700/60 dark:bg-gray-900/80">
          <BatchActionBar />
          {narrow && (
            <div
              data-composer-handle
              role="button"
              aria-expanded={!collapsed}
              onClick={onHandleClick}
              onTouchStart={onHandleTouchStart}
              onTouchMove={onHandleTouchMove}
              onTouchEnd={onHandleTouchEnd}
              className="-mt-1 mb-2 flex cursor-pointer justify-center py-1"
            >
              <span
                className="block h-1 rounded-full bg-gray-300 transition-all dark:bg-gray-600"
                style={{ width: collapsed ? 30 : 40 }}
              />
            </div>
          )}
          <div data-collapse-section className={`collapse-section${collapsedClass}`}>
            <div className="collapse-inner">
              <ReferenceStrip
                ref={strip}
                gridRef={stripGrid}
                references={inputImages}
                maskDraft={maskDraft}
                maskPreviewUrl={maskPreviewUrl}
                narrow={narrow}
                onMention={(index) => editor.current?.insertMentionAtCaret(index)}
              />
            </div>
          </div>
          {narrow && collapsed && count > 0 && (
            <div data-reference-summary className="mb-2 text-xs text-gray-500 dark:text-gray-400">
              {summary}
            </div>
          )}
          <PromptEditor
            ref={editor}
            canSubmit={canSubmit}
            onSubmit={() => void submitTask()}
            stripRef={stripGrid}
            hasMask={hasMask}
            maskPreviewUrl={maskPreviewUrl}
          />
          <div className={narrow ? "mt-3" : "mt-3 flex items-end gap-3"}>
            <div
              data-collapse-section
              className={`collapse-section${collapsedClass} ${narrow ? "" : "min-w-0 flex-1"}`}
            >
              <div className="collapse-inner">
                <div data-param-grid className={`grid gap-2 ${columns}`}>
                  {paramControls}
                </div>
              </div>
            </div>
            <div className={`flex items-center gap-2 ${narrow ? "mt-2" : "shrink-0"}`}>
              {addButton(!narrow)}
              {submitButton(!narrow)}
            </div>
          </div>
        </div>
      </div>
      {sizePickerOpen && (
        <DeferredSizePickerDialog.View
          currentSize={params.size}
          onSelect={(size) => setParams({ size })}
          onClose={() => setSizePickerOpen(false)}
        />
      )}
      <DropOverlay visible={dropOverlayVisible} full={full} referenceLimit={referenceLimit} />
    </>
  );
}
