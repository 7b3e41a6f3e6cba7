import { useState } from "react";
import { PlusIcon } from "../ui/icons";
import { TooltipBubble } from "../ui/TooltipBubble";
import type { ComposerSubmit } from "./useComposerSubmit";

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

export interface SubmitBarProps {
  /** The wide layout: round buttons beside the options; the narrow one gives the submit button a label. */
  wide: boolean;
  full: boolean;
  referenceLimit: number;
  configured: boolean;
  hasMask: boolean;
  submit: ComposerSubmit;
  onAddReference: () => void;
}

/** The add-reference button and the submit button, each with its tooltip. */
export function SubmitBar({
  wide,
  full,
  referenceLimit,
  configured,
  hasMask,
  submit,
  onAddReference,
}: SubmitBarProps) {
  const [addHover, setAddHover] = useState(false);
  const [submitHover, setSubmitHover] = useState(false);
  return (
    <>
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
            if (!full) onAddReference();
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
      <div
        className={`relative ${wide ? "" : "min-w-0 flex-1"}`}
        onMouseEnter={() => setSubmitHover(true)}
        onMouseLeave={() => setSubmitHover(false)}
      >
        <button
          type="button"
          data-submit
          disabled={submit.disabled}
          title={submit.title}
          onClick={submit.submit}
          className={`flex h-10 items-center justify-center gap-2 rounded-full text-sm font-medium text-white transition-colors ${
            wide ? "w-10" : "w-full px-4"
          } ${
            submit.disabled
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
          visible={submitHover && submit.hint !== null}
          content={submit.hint ?? ""}
          className="whitespace-nowrap"
        />
      </div>
    </>
  );
}
