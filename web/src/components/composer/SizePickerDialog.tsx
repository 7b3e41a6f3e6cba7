import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { LayerLevel, useModalFocus } from "../../hooks/useModalFocus";
import { useNumberComposition } from "../../hooks/useNumberComposition";
import { useScrollLock } from "../../hooks/useScrollLock";
import { SIZE_TIERS, type SizeTier } from "../../lib/sizeRules";
import {
  CUSTOM_RATIO,
  PICKER_RATIOS,
  SIZE_RULE_NOTE,
  customRatioValid,
  initialSizePickerState,
  sizePickerResult,
  sizePickerWarning,
  type SizePickerMode,
  type SizePickerState,
} from "../../lib/sizePicker";
import { CircleInfoIcon, CloseIcon, LightningIcon } from "../ui/icons";
import { TooltipBubble } from "../ui/TooltipBubble";

const NOTE_TOUCH_DELAY_MS = 450;

export interface SizePickerDialogProps {
  currentSize: string;
  onSelect: (size: string) => void;
  onClose: () => void;
  /** The control that opened the dialog; it gets the focus back when the dialog closes. */
  opener?: HTMLElement | null;
}

const MODES: readonly { mode: SizePickerMode; label: string }[] = [
  { mode: "auto", label: "自动" },
  { mode: "ratio", label: "按比例" },
  { mode: "resolution", label: "自定义宽高" },
];

function choiceClass(selected: boolean): string {
  return `rounded-xl border px-3 py-2 text-sm font-medium transition-colors ${
    selected
      ? "border-blue-500 bg-blue-500 text-white"
      : "border-gray-200 bg-white text-gray-600 hover:bg-gray-50 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-300 dark:hover:bg-gray-800"
  }`;
}

/** One choice of a section: pressed while it is the current one. `layout` goes before the choice's look. */
function ChoiceButton({
  selected,
  onClick,
  layout,
  children,
}: {
  selected: boolean;
  onClick: () => void;
  layout?: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onClick}
      className={layout ? `${layout} ${choiceClass(selected)}` : choiceClass(selected)}
    >
      {children}
    </button>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="mb-4">
      <div className="mb-2 text-xs font-medium text-gray-500 dark:text-gray-400">{title}</div>
      {children}
    </div>
  );
}

/** One side of a custom size, typed as a number. */
function SideField({
  label,
  text,
  onChange,
}: {
  label: string;
  text: string;
  onChange: (text: string) => void;
}) {
  const [field, setField] = useState<HTMLInputElement | null>(null);
  useNumberComposition(field, (input) => onChange(input.value));
  return (
    <label className="min-w-0 flex-1">
      <span className="mb-1.5 block text-xs text-gray-500 dark:text-gray-400">{label}</span>
      <input
        ref={setField}
        type="number"
        value={text}
        placeholder="例如 1024"
        onChange={(event) => onChange(event.target.value)}
        className="w-full rounded-xl border border-gray-200 bg-white px-3 py-2 font-mono text-sm outline-none focus:border-blue-400 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-100"
      />
    </label>
  );
}

/** The modal dialog in which an openai-type task's size is chosen: automatic, by tier and ratio, or typed. */
export function SizePickerDialog({ currentSize, onSelect, onClose, opener }: SizePickerDialogProps) {
  const [state, setState] = useState<SizePickerState>(() => initialSizePickerState(currentSize));
  const [noteVisible, setNoteVisible] = useState(false);
  const noteTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useScrollLock(true);
  const box = useRef<HTMLDivElement>(null);
  useModalFocus(box, { opener, level: LayerLevel.sizePicker });

  const result = useMemo(() => sizePickerResult(state), [state]);
  const warning = useMemo(() => sizePickerWarning(state), [state]);
  const customValid = customRatioValid(state);

  const dropNoteTimer = () => {
    if (noteTimer.current !== null) clearTimeout(noteTimer.current);
    noteTimer.current = null;
  };
  useEffect(() => dropNoteTimer, []);

  const update = (change: Partial<SizePickerState>) => setState((current) => ({ ...current, ...change }));

  const confirm = () => {
    if (result === "") return;
    onSelect(result);
    onClose();
  };

  return (
    <div
      data-no-drag-select
      className="animate-overlay-in fixed inset-0 z-[70] flex items-center justify-center bg-black/40 p-4 backdrop-blur-sm"
      onClick={onClose}
    >
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label="设置图像尺寸"
        tabIndex={-1}
        className="animate-modal-in w-full outline-none max-w-md rounded-3xl bg-white p-5 shadow-2xl dark:bg-gray-900"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="mb-4 flex items-start justify-between">
          <div>
            <h2 className="text-base font-semibold text-gray-800 dark:text-gray-100">设置图像尺寸</h2>
            <div className="mt-0.5 text-xs text-gray-500 dark:text-gray-400">
              当前：{currentSize || "auto"}
            </div>
          </div>
          <button
            type="button"
            aria-label="关闭"
            onClick={onClose}
            className="rounded-full p-1.5 text-gray-400 transition-colors hover:bg-gray-100 hover:text-gray-600 dark:hover:bg-gray-800"
          >
            <CloseIcon className="h-4 w-4" />
          </button>
        </div>

        <div className="mb-4 flex rounded-xl bg-gray-100 p-1 dark:bg-gray-800" role="tablist">
          {MODES.map(({ mode, label }) => (
            <button
              key={mode}
              type="button"
              role="tab"
              aria-selected={state.mode === mode}
              onClick={() => update({ mode })}
              className={`flex-1 rounded-lg px-3 py-1.5 text-sm transition-all ${
                state.mode === mode
                  ? "bg-white font-medium text-gray-800 shadow-sm dark:bg-gray-700 dark:text-gray-100"
                  : "text-gray-500 hover:text-gray-700 dark:text-gray-400"
              }`}
            >
              {label}
            </button>
          ))}
        </div>

        <div className="h-80 overflow-y-auto">
          {state.mode === "auto" && (
            <div
              key="auto"
              className="animate-fade-in flex h-full flex-col items-center justify-center text-center"
            >
              <div className="mb-3 flex h-14 w-14 items-center justify-center rounded-full bg-blue-50 text-blue-500 dark:bg-blue-500/15">
                <LightningIcon className="h-7 w-7" />
              </div>
              <div className="mb-1 text-sm font-medium text-gray-800 dark:text-gray-100">自动尺寸</div>
              <div className="text-xs text-gray-500 dark:text-gray-400">不向模型传递具体的分辨率参数</div>
              <div className="text-xs text-gray-500 dark:text-gray-400">由模型自己决定生成尺寸</div>
            </div>
          )}
          {state.mode === "ratio" && (
            <div key="ratio" className="animate-fade-in">
              <Section title="基准分辨率">
                <div className="grid grid-cols-3 gap-2">
                  {SIZE_TIERS.map((tier: SizeTier) => (
                    <ChoiceButton key={tier} selected={state.tier === tier} onClick={() => update({ tier })}>
                      {tier}
                    </ChoiceButton>
                  ))}
                </div>
              </Section>
              <Section title="图像比例">
                <div className="grid grid-cols-4 gap-2">
                  {PICKER_RATIOS.map((ratio) => (
                    <ChoiceButton
                      key={ratio}
                      selected={state.ratio === ratio}
                      onClick={() => update({ ratio })}
                    >
                      {ratio}
                    </ChoiceButton>
                  ))}
                </div>
                <ChoiceButton
                  selected={state.ratio === CUSTOM_RATIO}
                  onClick={() => update({ ratio: CUSTOM_RATIO })}
                  layout="mt-2 w-full"
                >
                  自定义比例
                </ChoiceButton>
              </Section>
              {state.ratio === CUSTOM_RATIO && (
                <label className="block">
                  <span className="mb-1.5 block text-xs font-medium text-gray-500 dark:text-gray-400">
                    输入自定义比例
                  </span>
                  <input
                    type="text"
                    value={state.customRatio}
                    placeholder="例如 5:4 / 2.39:1"
                    aria-invalid={!customValid}
                    onChange={(event) => update({ customRatio: event.target.value })}
                    className={`w-full rounded-xl border bg-white px-3 py-2 text-sm outline-none dark:bg-gray-900 dark:text-gray-100 ${
                      customValid
                        ? "border-gray-200 focus:border-blue-400 dark:border-gray-700"
                        : "border-red-400"
                    }`}
                  />
                </label>
              )}
            </div>
          )}
          {state.mode === "resolution" && (
            <div key="resolution" className="animate-fade-in">
              <div className="mb-3 text-xs font-medium text-gray-500 dark:text-gray-400">输入具体像素值</div>
              <div className="mb-4 flex items-end gap-2">
                <SideField
                  label="宽度 (Width)"
                  text={state.widthText}
                  onChange={(widthText) => update({ widthText })}
                />
                <CloseIcon className="mb-2.5 h-3.5 w-3.5 shrink-0 text-gray-400" />
                <SideField
                  label="高度 (Height)"
                  text={state.heightText}
                  onChange={(heightText) => update({ heightText })}
                />
              </div>
              <div className="flex gap-2 rounded-xl bg-gray-50 p-3 text-xs leading-relaxed text-gray-500 dark:bg-gray-800 dark:text-gray-400">
                <CircleInfoIcon className="mt-0.5 h-4 w-4 shrink-0 text-blue-500" />
                <div className="whitespace-pre-line" data-size-rule-note>
                  {SIZE_RULE_NOTE}
                </div>
              </div>
            </div>
          )}
        </div>

        <div className="mt-4 flex items-center justify-between rounded-2xl bg-gray-50 px-4 py-3 dark:bg-gray-800">
          <span className="text-xs text-gray-500 dark:text-gray-400">将使用</span>
          <span className="flex items-center gap-2">
            <span
              data-size-preview
              className="font-mono text-lg font-semibold text-gray-800 dark:text-gray-100"
            >
              {result || "尺寸无效"}
            </span>
            {warning && (
              <span
                data-size-warning
                className="relative inline-flex cursor-help text-yellow-500"
                onMouseEnter={() => setNoteVisible(true)}
                onClick={() => setNoteVisible(true)}
                onMouseLeave={() => {
                  dropNoteTimer();
                  setNoteVisible(false);
                }}
                onTouchStart={() => {
                  dropNoteTimer();
                  noteTimer.current = setTimeout(() => {
                    noteTimer.current = null;
                    setNoteVisible(true);
                  }, NOTE_TOUCH_DELAY_MS);
                }}
                onTouchEnd={dropNoteTimer}
                onTouchCancel={() => {
                  dropNoteTimer();
                  setNoteVisible(false);
                }}
              >
                <CircleInfoIcon className="h-4 w-4" />
                <TooltipBubble
                  visible={noteVisible}
                  content={SIZE_RULE_NOTE}
                  className="w-56 whitespace-pre-line text-center"
                />
              </span>
            )}
          </span>
        </div>

        <div className="mt-4 flex gap-2">
          <button
            type="button"
            onClick={onClose}
            className="flex-1 rounded-xl border border-gray-200 px-4 py-2.5 text-sm font-medium text-gray-600 transition-colors hover:bg-gray-50 dark:border-gray-700 dark:text-gray-300 dark:hover:bg-gray-800"
          >
            取消
          </button>
          <button
            type="button"
            disabled={result === ""}
            onClick={confirm}
            className="flex-1 rounded-xl bg-blue-500 px-4 py-2.5 text-sm font-medium text-white transition-colors hover:bg-blue-600 disabled:cursor-not-allowed disabled:opacity-50"
          >
            确定
          </button>
        </div>
      </div>
    </div>
  );
}
