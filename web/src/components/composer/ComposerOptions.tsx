import type { ReactNode } from "react";
import {
  ADB_QUALITY_TIERS,
  GEMINI_ASPECT_RATIOS,
  IMAGE_QUALITIES,
  MODERATIONS,
  type GenerationParams,
} from "../../lib/records";
import { normalizeImageSize } from "../../lib/sizeRules";
import { useAppStore } from "../../store/appStore";
import { dismissAllTooltips } from "../../store/tooltipBus";
import { SelectMenu, type SelectOption } from "../ui/SelectMenu";
import { TooltipBubble } from "../ui/TooltipBubble";
import type { CompressionField } from "./useCompressionField";
import type { CountField } from "./useCountField";

const same = (values: readonly string[]): SelectOption<string>[] =>
  values.map((value) => ({ label: value, value }));
const QUALITY_OPTIONS = same(IMAGE_QUALITIES);
const ADB_QUALITY_OPTIONS = same(ADB_QUALITY_TIERS);
const FORMAT_OPTIONS: SelectOption<string>[] = [
  { label: "PNG", value: "png" },
  { label: "JPEG", value: "jpeg" },
  { label: "WebP", value: "webp" },
];
const MODERATION_OPTIONS = same(MODERATIONS);
const ASPECT_OPTIONS = same(GEMINI_ASPECT_RATIOS);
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

const FIELD_CLASS =
  "h-9 w-full rounded-xl border border-gray-200 bg-white px-3 text-sm text-gray-700 outline-none focus:border-blue-300 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-200";
const SELECT_CLASS =
  "h-9 border border-gray-200 px-3 text-sm text-gray-700 dark:border-gray-700 dark:text-gray-200";

function Control({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="min-w-0">
      <div className="mb-1 text-[11px] text-gray-400 dark:text-gray-500">{label}</div>
      {children}
    </div>
  );
}

function CountControl({
  input,
  text,
  hintVisible,
  onChange,
  onFocus,
  onBlur,
  limit,
}: CountField & { limit: number }) {
  return (
    <Control label="数量">
      <div className="relative">
        <input
          ref={input}
          type="number"
          min={1}
          max={limit}
          data-count-field
          value={text}
          onChange={(event) => onChange(event.target.value)}
          onFocus={onFocus}
          onBlur={onBlur}
          className={FIELD_CLASS}
        />
        <TooltipBubble
          visible={hintVisible}
          content={`当前服务商最多一次生成 ${limit} 张`}
          className="whitespace-nowrap"
        />
      </div>
    </Control>
  );
}

export interface ComposerOptionsProps {
  isGemini: boolean;
  isAdb: boolean;
  count: CountField;
  countLimit: number;
  compression: CompressionField;
  /** Opens the size picker; the size control is handed over, to get the focus back when it closes. */
  onOpenSizePicker: (opener: HTMLElement) => void;
}

/** The composer's options row: the provider's parameters, each a labelled control; the count last. */
export function ComposerOptions({
  isGemini,
  isAdb,
  count,
  countLimit,
  compression,
  onOpenSizePicker,
}: ComposerOptionsProps) {
  const params = useAppStore((state) => state.params);
  const setParams = useAppStore((state) => state.setParams);
  const countControl = <CountControl {...count} limit={countLimit} />;

  if (isGemini) {
    return (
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
            onChange={(value) =>
              setParams({ geminiResolution: value as GenerationParams["geminiResolution"] })
            }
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
        {countControl}
      </>
    );
  }

  const compressionDisabled = params.output_format === "png";
  const { input: compressionInput, text: compressionText, setText, commit, hintVisible, hint } = compression;
  return (
    <>
      <Control label="尺寸">
        <button
          type="button"
          title="选择尺寸"
          data-size-control
          onClick={(event) => {
            dismissAllTooltips();
            onOpenSizePicker(event.currentTarget);
          }}
          className={`${FIELD_CLASS} truncate text-left font-mono`}
        >
          {normalizeImageSize(params.size) || "auto"}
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
        <div className="relative" {...hint}>
          <input
            ref={compressionInput}
            type="number"
            min={0}
            max={100}
            placeholder="0-100"
            data-compression-field
            disabled={compressionDisabled}
            value={compressionText}
            onChange={(event) => setText(event.target.value)}
            onBlur={commit}
            className={`${FIELD_CLASS} ${compressionDisabled ? "cursor-not-allowed opacity-50" : ""}`}
          />
          <TooltipBubble
            visible={hintVisible}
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
      {countControl}
    </>
  );
}
