import { useCallback, useEffect, useRef, useState } from "react";
import { onDismissTooltips } from "../../hooks/useTooltip";
import { TooltipBubble } from "./TooltipBubble";

export const ACTUAL_VALUE_TOOLTIP = "API 实际响应值";
/** How long a finger stays on the chip before its tooltip shows. */
export const CHIP_LONG_PRESS_MS = 450;

export interface ActualValueChipProps {
  value: string | number;
  /** "highlight" (yellow) marks a value that differs from the request; "normal" is a muted chip. */
  variant?: "highlight" | "normal";
  className?: string;
}

const VARIANT_CLASSES = {
  highlight:
    "bg-yellow-100 text-yellow-800 ring-1 ring-yellow-300 dark:bg-yellow-500/20 dark:text-yellow-200 dark:ring-yellow-500/40",
  normal:
    "bg-gray-100 text-gray-600 ring-1 ring-gray-200 dark:bg-gray-800 dark:text-gray-300 dark:ring-gray-700",
};

/** A value the generation service reported, with the tooltip that says so. */
export function ActualValueChip({ value, variant = "highlight", className = "" }: ActualValueChipProps) {
  const [visible, setVisible] = useState(false);
  const pressTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancelPress = useCallback(() => {
    if (pressTimer.current !== null) clearTimeout(pressTimer.current);
    pressTimer.current = null;
  }, []);

  // The chip drives its bubble itself, so it also hears the page-wide dismissal: an overlay opened by the
  // same click that showed the tooltip hides it again.
  useEffect(
    () =>
      onDismissTooltips(() => {
        cancelPress();
        setVisible(false);
      }),
    [cancelPress],
  );
  useEffect(() => cancelPress, [cancelPress]);

  const show = () => setVisible(true);
  const hide = () => setVisible(false);

  return (
    <span
      role="button"
      tabIndex={0}
      data-actual-value-chip={variant}
      className={`relative inline-flex cursor-help items-center rounded px-1 font-medium ${VARIANT_CLASSES[variant]} ${className}`}
      onMouseEnter={show}
      onMouseLeave={hide}
      onFocus={show}
      onBlur={hide}
      onClick={show}
      onTouchStart={() => {
        cancelPress();
        pressTimer.current = setTimeout(() => {
          pressTimer.current = null;
          setVisible(true);
        }, CHIP_LONG_PRESS_MS);
      }}
      onTouchEnd={cancelPress}
      onTouchCancel={cancelPress}
    >
      {String(value)}
      <TooltipBubble visible={visible} content={ACTUAL_VALUE_TOOLTIP} className="whitespace-nowrap" />
    </span>
  );
}
