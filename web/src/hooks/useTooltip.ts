import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { DISMISS_TOOLTIPS_EVENT, TooltipBus } from "../store/tooltipBus";

const CLICK_SHOW_DELAY_MS = 300;

/** Subscribes to the page-wide tooltip dismissal; returns the unsubscribe function. */
export function onDismissTooltips(listener: () => void): () => void {
  const handler = () => listener();
  TooltipBus.addEventListener(DISMISS_TOOLTIPS_EVENT, handler);
  return () => TooltipBus.removeEventListener(DISMISS_TOOLTIPS_EVENT, handler);
}

export interface TooltipHandlers {
  onMouseEnter: () => void;
  onMouseLeave: () => void;
  onFocus: () => void;
  onBlur: () => void;
  onClick: () => void;
  onTouchEnd: () => void;
  onTouchCancel: () => void;
}

/**
 * Visibility of one control's tooltip. Hover and focus show it at once; a click (a tap on touch
 * screens) shows it after a short delay, which a dismissal in between cancels for good.
 */
export function useTooltip(): { visible: boolean; handlers: TooltipHandlers; dismiss: () => void } {
  const [visible, setVisible] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const suppressed = useRef(false);

  const cancelTimer = useCallback(() => {
    if (timer.current !== null) {
      clearTimeout(timer.current);
      timer.current = null;
    }
  }, []);

  const dismiss = useCallback(() => {
    cancelTimer();
    suppressed.current = true;
    setVisible(false);
  }, [cancelTimer]);

  useEffect(() => onDismissTooltips(dismiss), [dismiss]);
  useEffect(() => cancelTimer, [cancelTimer]);

  const handlers = useMemo<TooltipHandlers>(() => {
    const show = () => {
      suppressed.current = false;
      setVisible(true);
    };
    const hide = () => setVisible(false);
    return {
      onMouseEnter: show,
      onFocus: show,
      onMouseLeave: hide,
      onBlur: hide,
      onClick: () => {
        cancelTimer();
        timer.current = setTimeout(() => {
          timer.current = null;
          if (!suppressed.current) setVisible(true);
        }, CLICK_SHOW_DELAY_MS);
      },
      onTouchEnd: cancelTimer,
      onTouchCancel: cancelTimer,
    };
  }, [cancelTimer]);

  return { visible, handlers, dismiss };
}
