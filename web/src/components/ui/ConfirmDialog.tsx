import { Fragment, useRef, type ReactNode } from "react";
import { useEscapeClose } from "../../hooks/useEscapeClose";
import { LayerLevel, useModalFocus } from "../../hooks/useModalFocus";
import { useScrollLock } from "../../hooks/useScrollLock";
import { useAppStore } from "../../store/appStore";

type Tone = "danger" | "warning" | undefined;

/** Whether a confirmation's title names a destructive action. */
export function isDestructiveTitle(title: string): boolean {
  return title.includes("删除") || title.includes("清空");
}

/** Tone and button texts of a confirmation, from its own fields or else from its title. */
export function confirmPresentation(request: {
  title: string;
  tone?: "danger" | "warning";
  confirmText?: string;
  cancelText?: string;
}): { tone: Tone; confirmText: string; cancelText: string } {
  const destructive = isDestructiveTitle(request.title);
  return {
    tone: request.tone ?? (destructive ? "danger" : undefined),
    confirmText: request.confirmText || (destructive ? "确认删除" : "确认"),
    cancelText: request.cancelText || "取消",
  };
}

export type MessageSegment = { kind: "text" | "code" | "emphasis"; text: string };

/** Splits a message into plain text, `code` (backticks dropped) and 「emphasis」 (brackets kept). */
export function splitMessage(message: string): MessageSegment[] {
  const segments: MessageSegment[] = [];
  const pattern = /`([^`]*)`|「[^」]*」/g;
  let last = 0;
  for (const match of message.matchAll(pattern)) {
    const start = match.index ?? 0;
    if (start > last) segments.push({ kind: "text", text: message.slice(last, start) });
    if (match[1] !== undefined) segments.push({ kind: "code", text: match[1] });
    else segments.push({ kind: "emphasis", text: match[0] });
    last = start + match[0].length;
  }
  if (last < message.length) segments.push({ kind: "text", text: message.slice(last) });
  return segments;
}

function renderMessage(message: string): ReactNode {
  return splitMessage(message).map((segment, index) => {
    if (segment.kind === "code")
      return (
        <code key={index} className="rounded bg-gray-100 px-1 py-0.5 text-[0.85em] dark:bg-gray-800">
          {segment.text}
        </code>
      );
    if (segment.kind === "emphasis")
      return (
        <strong key={index} className="font-semibold text-gray-700 dark:text-gray-200">
          {segment.text}
        </strong>
      );
    return <Fragment key={index}>{segment.text}</Fragment>;
  });
}

const TONE_BUTTON: Record<"danger" | "warning" | "default", string> = {
  danger: "bg-red-500 hover:bg-red-600",
  warning: "bg-orange-500 hover:bg-orange-600",
  default: "bg-blue-500 hover:bg-blue-600",
};

/** The store's open confirmation, or nothing. */
export function ConfirmDialog() {
  const request = useAppStore((state) => state.confirmDialog);
  const setConfirmDialog = useAppStore((state) => state.setConfirmDialog);
  const open = request !== null;
  const close = () => setConfirmDialog(null);
  const panelRef = useRef<HTMLDivElement>(null);
  useScrollLock(open);
  useEscapeClose(open, close);
  useModalFocus(panelRef, { open, level: LayerLevel.confirmDialog });
  if (!request) return null;

  const { tone, confirmText, cancelText } = confirmPresentation(request);
  const confirm = () => {
    // The action is not awaited: a long operation goes on after the dialog has closed.
    void request.action();
    setConfirmDialog(null);
  };

  return (
    <div className="fixed inset-0 z-[110] flex items-center justify-center p-4" data-no-drag-select>
      <div
        className="animate-overlay-in absolute inset-0 bg-black/20 backdrop-blur-sm dark:bg-black/40"
        onClick={close}
        data-testid="confirm-backdrop"
      />
      <div
        ref={panelRef}
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="confirm-dialog-title"
        tabIndex={-1}
        className="animate-confirm-in relative outline-none w-full max-w-sm rounded-2xl border border-white/60 bg-white/90 p-6 shadow-2xl backdrop-blur-xl dark:border-gray-800 dark:bg-gray-900/90"
        onClick={(event) => event.stopPropagation()}
      >
        <h2 id="confirm-dialog-title" className="text-base font-bold text-gray-900 dark:text-gray-100">
          {request.title}
        </h2>
        <p className="mt-2 whitespace-pre-line text-sm leading-relaxed text-gray-500 dark:text-gray-400">
          {renderMessage(request.message)}
        </p>
        <div className="mt-6 flex gap-3">
          <button
            type="button"
            className="flex-1 rounded-xl border border-gray-200 px-4 py-2 text-sm font-medium text-gray-600 transition-colors hover:bg-gray-50 dark:border-gray-700 dark:text-gray-300 dark:hover:bg-gray-800"
            onClick={close}
          >
            {cancelText}
          </button>
          <button
            type="button"
            data-tone={tone ?? "default"}
            className={`flex-1 rounded-xl px-4 py-2 text-sm font-medium text-white transition-colors ${TONE_BUTTON[tone ?? "default"]}`}
            onClick={confirm}
          >
            {confirmText}
          </button>
        </div>
      </div>
    </div>
  );
}
