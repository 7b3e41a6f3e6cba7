import { useState } from "react";
import { useAppStore } from "../../store/appStore";
import { CheckIcon, CloseIcon, InfoIcon } from "./icons";

const TOAST_ICONS = {
  success: {
    Icon: CheckIcon,
    look: "bg-green-100 text-green-600 dark:bg-green-500/15 dark:text-green-400",
  },
  error: { Icon: CloseIcon, look: "bg-red-100 text-red-600 dark:bg-red-500/15 dark:text-red-400" },
  info: { Icon: InfoIcon, look: "bg-blue-100 text-blue-600 dark:bg-blue-500/15 dark:text-blue-400" },
};

function ToastIcon({ type }: { type: string }) {
  const { Icon, look } = type === "success" || type === "error" ? TOAST_ICONS[type] : TOAST_ICONS.info;
  return (
    <span className={`flex h-5 w-5 shrink-0 items-center justify-center rounded-full ${look}`}>
      <Icon strokeWidth={3} className="h-3 w-3" />
    </span>
  );
}

/** The store's current message, a pill above the bottom edge that neither takes clicks nor closes. */
export function Toast() {
  const toast = useAppStore((state) => state.toast);
  // Each new message gets a fresh element so that its entry animation plays again.
  const [generation, setGeneration] = useState({ toast, key: 0 });
  if (generation.toast !== toast) setGeneration({ toast, key: generation.key + 1 });
  if (!toast) return null;
  const type = toast.type ?? "info";
  return (
    <div
      key={generation.key}
      role="status"
      data-toast-type={type}
      className="toast-enter pointer-events-none fixed bottom-24 left-1/2 z-[120] flex w-max max-w-[calc(100vw-32px)] items-center gap-2 rounded-full border border-gray-200/80 bg-white/90 px-4 py-2.5 text-sm text-gray-800 shadow-lg backdrop-blur-md sm:max-w-[min(28rem,60vw)] dark:border-gray-700/80 dark:bg-gray-900/90 dark:text-gray-100"
    >
      <ToastIcon type={type} />
      <span className="whitespace-pre-line text-center">{toast.message}</span>
    </div>
  );
}
