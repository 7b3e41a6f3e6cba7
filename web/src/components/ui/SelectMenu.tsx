import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import { ChevronDownIcon, TrashIcon } from "./icons";

/** A value the menu can hold; matched by strict equality, so 1 and "1" differ. */
export type SelectValue = string | number;

/** A small button at the right end of an option row. */
export interface SelectOptionAction {
  /** The button's text (the trash icon for "删除") and its hover title. */
  label: string;
  /** "danger" draws it red; anything else grey. */
  variant?: "danger" | (string & {});
  onClick: () => void;
}

export interface SelectOption<V extends SelectValue = SelectValue> {
  label: string;
  value: V;
  actions?: readonly SelectOptionAction[];
}

export interface SelectMenuProps<V extends SelectValue = SelectValue> {
  /** The caller's current value; the menu keeps none of its own. */
  value: V;
  /** Called with the chosen option's value exactly as the option holds it, also when it is already current. */
  onChange: (value: V) => void;
  options: readonly SelectOption<V>[];
  /** A disabled trigger ignores clicks; an open list stays open until one of its closing events. */
  disabled?: boolean;
  /**
   * The caller's trigger style (border, radius, background, inner spacing, text size), added to the
   * trigger's own layout, which sets none of these; a disabled trigger adds its grey background.
   */
  className?: string;
}

export type SelectPlacement = "bottom" | "top";

export const MAX_LIST_HEIGHT = 240;
export const EDGE_MARGIN = 8;
export const FLIP_THRESHOLD = 120;

const CLIPPING_OVERFLOW = /(auto|scroll|hidden|clip)/;

/**
 * Where the list fits: below the trigger unless the room there (inside the window and every clipping
 * ancestor) is under 120 px and the room above is larger.
 */
export function measurePlacement(trigger: Element): { placement: SelectPlacement; maxHeight: number } {
  const rect = trigger.getBoundingClientRect();
  let below = window.innerHeight - rect.bottom - EDGE_MARGIN;
  let above = rect.top - EDGE_MARGIN;
  for (let node = trigger.parentElement; node && node !== document.body; node = node.parentElement) {
    const style = window.getComputedStyle(node);
    if (!CLIPPING_OVERFLOW.test(style.overflow) && !CLIPPING_OVERFLOW.test(style.overflowY)) continue;
    const bounds = node.getBoundingClientRect();
    below = Math.min(below, bounds.bottom - rect.bottom - EDGE_MARGIN);
    above = Math.min(above, rect.top - bounds.top - EDGE_MARGIN);
  }
  const placement: SelectPlacement = below < FLIP_THRESHOLD && above > below ? "top" : "bottom";
  const room = placement === "top" ? above : below;
  return { placement, maxHeight: Math.max(0, Math.min(MAX_LIST_HEIGHT, Math.floor(room))) };
}

/** The page's drop-down chooser: a trigger showing the current label and a list laid over the page. */
export function SelectMenu<V extends SelectValue>({
  value,
  onChange,
  options,
  disabled = false,
  className = "",
}: SelectMenuProps<V>) {
  const [open, setOpen] = useState(false);
  const [maxHeight, setMaxHeight] = useState(MAX_LIST_HEIGHT);
  const [placement, setPlacement] = useState<SelectPlacement>("bottom");
  const rootRef = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLDivElement>(null);

  const place = useCallback(() => {
    const trigger = triggerRef.current;
    if (!trigger) return;
    const next = measurePlacement(trigger);
    setPlacement(next.placement);
    setMaxHeight(next.maxHeight);
  }, []);

  // Presses anywhere outside the trigger and the list close it; installed for the menu's whole life.
  useEffect(() => {
    const onPress = (event: globalThis.MouseEvent) => {
      const root = rootRef.current;
      if (root && event.target instanceof Node && root.contains(event.target)) return;
      setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, []);

  useLayoutEffect(() => {
    if (!open) return;
    place();
    // Capture phase, so that scrolls of inner containers re-measure too.
    window.addEventListener("resize", place);
    document.addEventListener("scroll", place, true);
    return () => {
      window.removeEventListener("resize", place);
      document.removeEventListener("scroll", place, true);
    };
  }, [open, place]);

  const selected = options.find((option) => option.value === value);

  const onTriggerClick = (event: MouseEvent) => {
    if (disabled) return;
    // A caller may wrap the menu in a label or another clickable element; it must not respond.
    event.preventDefault();
    event.stopPropagation();
    setOpen((current) => !current);
  };

  const choose = (event: MouseEvent, option: SelectOption<V>) => {
    if (event.target instanceof Element && event.target.closest("[data-select-action]")) return;
    event.preventDefault();
    onChange(option.value);
    setOpen(false);
  };

  const runAction = (event: MouseEvent, action: SelectOptionAction) => {
    event.preventDefault();
    event.stopPropagation();
    action.onClick();
    setOpen(false);
  };

  return (
    <div ref={rootRef} className="relative w-full min-w-0" data-select-menu>
      <div
        ref={triggerRef}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-disabled={disabled || undefined}
        data-select-trigger
        onClick={onTriggerClick}
        className={`flex w-full min-w-0 items-center justify-between gap-2 text-left transition-colors ${
          disabled ? "cursor-not-allowed bg-gray-100 opacity-50 dark:bg-gray-800" : "cursor-pointer"
        } ${className}`}
      >
        <span className="min-w-0 flex-1 truncate">{selected ? selected.label : String(value)}</span>
        <ChevronDownIcon
          className={`h-4 w-4 shrink-0 text-gray-400 transition-transform duration-200 ${open ? "rotate-180" : ""}`}
        />
      </div>
      {open && (
        <div
          role="listbox"
          data-placement={placement}
          style={{ maxHeight }}
          className={`absolute left-0 right-0 z-[110] overflow-y-auto rounded-xl border border-gray-200 bg-white p-1 shadow-lg [scrollbar-width:thin] dark:border-gray-700 dark:bg-gray-900 ${
            placement === "top"
              ? "animate-dropdown-up bottom-full mb-1.5"
              : "animate-dropdown-down top-full mt-1.5"
          }`}
        >
          {options.map((option, index) => {
            const isSelected = option.value === value;
            return (
              <div
                key={`${typeof option.value}:${String(option.value)}:${index}`}
                role="option"
                aria-selected={isSelected}
                onClick={(event) => choose(event, option)}
                className={`flex cursor-pointer items-center gap-2 rounded-lg px-3 py-2 text-sm transition-colors ${
                  isSelected
                    ? "bg-blue-50 font-medium text-blue-600 dark:bg-blue-500/15 dark:text-blue-300"
                    : "text-gray-600 hover:bg-gray-50 dark:text-gray-300 dark:hover:bg-gray-800"
                }`}
              >
                <span className="min-w-0 flex-1 truncate">{option.label}</span>
                {option.actions?.map((action, actionIndex) => (
                  <button
                    key={`${action.label}:${actionIndex}`}
                    type="button"
                    title={action.label}
                    aria-label={action.label}
                    data-select-action
                    onPointerDown={(event) => event.stopPropagation()}
                    onMouseDown={(event) => event.stopPropagation()}
                    onClick={(event) => runAction(event, action)}
                    className={`shrink-0 rounded-md p-1 text-xs transition-colors ${
                      action.variant === "danger"
                        ? "text-red-500 hover:bg-red-50 dark:text-red-400 dark:hover:bg-red-500/15"
                        : "text-gray-400 hover:bg-gray-100 hover:text-gray-600 dark:hover:bg-gray-800"
                    }`}
                  >
                    {action.label === "删除" ? <TrashIcon className="h-3.5 w-3.5" /> : action.label}
                  </button>
                ))}
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
