import type { ReactNode } from "react";

/** One tag of a card's tag strip. */
export function Tag({
  children,
  title,
  className = "",
}: {
  children: ReactNode;
  title?: string;
  className?: string;
}) {
  return (
    <span
      title={title}
      className={`inline-flex shrink-0 items-center gap-1 rounded-md bg-gray-100 px-1.5 py-0.5 text-[11px] text-gray-600 dark:bg-gray-800 dark:text-gray-300 ${className}`}
    >
      {children}
    </span>
  );
}
