import { useRef } from "react";
import { useAppStore } from "../../store/appStore";

function ToastIcon({ type }: { type: string }) {
  const common = "h-3 w-3";
  if (type === "success")
    return (
      <span className="flex h-5 w-5 shrink-0 items-center justify-center rounded-full bg-green-100 text-green-600 dark:bg-green-500/15 dark:text-green-400">
        <svg
          viewBox="0 0 24 24"
          fill="none"
          stroke="currentColor"
          strokeWidth={3}
          strokeLinecap="round"
          strokeLinejoin="round"
          className={common}
          aria-hidden="true"
        >
          <path d="M5 12l5 5L20 7" />
        </svg>
      </span>
    );
  if (type === "error")
    return (
      <span className="flex h-5 w-5 shrink-0 items-center justify-center rounded-full bg-red-100 text-red-600 dark:bg-red-500/15 dark:text-red-400">
        <svg
          viewBox="0 0 24 24"
          fill="none"
          stroke="currentColor"
          strokeWidth={3}
          strokeLinecap="round"
          strokeLinejoin="round"
          className={common}
          aria-hidden="true"
        >
          <path d="M18 6L6 18M6 6l12 12" />
        </svg>
      </span>
    );
  return (
    <span className="flex h-5 w-5 shrink-0 items-center justify-center rounded-full bg-blue-100 text-blue-600 dark:bg-blue-500/15 dark:text-blue-400">
      <svg
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth={3}
        strokeLinecap="round"
        strokeLinejoin="round"
        className={common}
        aria-hidden="true"
      >
        <path d="M12 11v6M12 7h.01" />
      </svg>
    </span>
  );
}

/** The store's current message, a pill above the bottom edge that neither takes clicks nor closes. */
export function Toast() {
  const toast = useAppStore((state) => state.toast);
  // Each new message gets a fresh element so that its entry animation plays again.
  const generation = useRef({ toast, key: 0 });
  if (generation.current.toast !== toast) generation.current = { toast, key: generation.current.key + 1 };
  if (!toast) return null;
  const type = toast.type ?? "info";
  return (
    <div
      key={generation.current.key}
      role="status"
      data-toast-type={type}
      className="toast-enter pointer-events-none fixed bottom-24 left-1/2 z-[120] flex w-max max-w-[calc(100vw-32px)] items-center gap-2 rounded-full border border-gray-200/80 bg-white/90 px-4 py-2.5 text-sm text-gray-800 shadow-lg backdrop-blur-md sm:max-w-[min(28rem,60vw)] dark:border-gray-700/80 dark:bg-gray-900/90 dark:text-gray-100"
    >
      <ToastIcon type={type} />
      <span className="whitespace-pre-line text-center">{toast.message}</span>
    </div>
  );
}
