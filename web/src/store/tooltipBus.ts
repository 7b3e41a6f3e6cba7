// One page-wide signal that hides every open tooltip; sent whenever an overlay opens.

export const DISMISS_TOOLTIPS_EVENT = "dismiss-tooltips";

/** The page's one tooltip event target. */
export const TooltipBus: EventTarget = new EventTarget();

/** Hides every open tooltip. */
export function dismissAllTooltips(): void {
  TooltipBus.dispatchEvent(new Event(DISMISS_TOOLTIPS_EVENT));
}
