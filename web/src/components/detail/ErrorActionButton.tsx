import type { ReactNode } from "react";
import { useTooltip } from "../../hooks/useTooltip";
import { TooltipBubble } from "../ui/TooltipBubble";

export interface ErrorActionButtonProps {
  label: string;
  onClick: () => void;
  /**
   * "delayed": the click also shows the tooltip 300 ms later (the action stays in place);
   * "dismiss": the click opens a viewer, so every tooltip is hidden instead.
   */
  clickTooltip: "delayed" | "dismiss";
  children: ReactNode;
}

/** A round button of the detail view's error block, labelled by its own tooltip. */
export function ErrorActionButton({ label, onClick, clickTooltip, children }: ErrorActionButtonProps) {
  const tooltip = useTooltip();
  return (
    <button
      type="button"
      aria-label={label}
      className="relative inline-flex h-10 w-10 items-center justify-center rounded-full border border-gray-200 bg-white text-gray-600 shadow-sm hover:bg-gray-50 dark:border-gray-700 dark:bg-gray-800 dark:text-gray-200 dark:hover:bg-gray-700"
      {...tooltip.handlers}
      onClick={() => {
        if (clickTooltip === "delayed") tooltip.handlers.onClick();
        onClick();
      }}
    >
      {children}
      <TooltipBubble visible={tooltip.visible} content={label} className="whitespace-nowrap" />
    </button>
  );
}
