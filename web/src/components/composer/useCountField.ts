import { useEffect, useRef, useState } from "react";
import { committedCount, fieldNumber } from "../../lib/composerModel";
import { clampImageCount } from "../../lib/sizeRules";
import { listenCancelable } from "../../hooks/cancelableListeners";
import { useLatest } from "../../hooks/useLatest";
import { useNumberComposition } from "../../hooks/useNumberComposition";
import { useAppStore } from "../../store/appStore";
import { readNumberField, showNumberText, useShownNumberText } from "./numberField";

export const COUNT_HINT_MS = 2000;

/** Whether a raise of the count (ArrowUp, an upward wheel) must be refused: the field is at its limit. */
export function refusesRaise(text: string, focused: boolean, n: number, limit: number): boolean {
  return focused && (fieldNumber(text) ?? n) >= limit;
}

/**
 * The count field's state: its text while typed, the limit hint (shown for a while after an entry above
 * the limit, or a refused raise) and the commit on blur. ArrowUp and an upward wheel are heard natively,
 * since the wheel must be able to cancel.
 */
export function useCountField(limit: number) {
  const n = useAppStore((state) => state.params.n);
  const setParams = useAppStore((state) => state.setParams);
  const [text, setText] = useState(() => String(n));
  const [seenN, setSeenN] = useState(n);
  if (seenN !== n) {
    setSeenN(n);
    setText(String(n));
  }
  const [focused, setFocused] = useState(false);
  const [hintVisible, setHintVisible] = useState(false);
  // The field itself, in state: a field mounted afresh (another provider's options) is heard again.
  const [element, input] = useState<HTMLInputElement | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useShownNumberText(element, text);

  const dropTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => dropTimer, []);

  const showHint = () => {
    setHintVisible(true);
    dropTimer();
    timer.current = setTimeout(() => {
      timer.current = null;
      setHintVisible(false);
    }, COUNT_HINT_MS);
  };
  const hideHint = () => {
    dropTimer();
    setHintVisible(false);
  };

  const latest = useLatest({ text, focused, n, limit, showHint });
  useEffect(() => {
    if (!element) return;
    const stopAtLimit = (event: Event) => {
      const current = latest.current;
      if (refusesRaise(current.text, current.focused, current.n, current.limit)) {
        event.preventDefault();
        current.showHint();
      }
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "ArrowUp") stopAtLimit(event);
    };
    const onWheel = (event: WheelEvent) => {
      if (event.deltaY < 0) stopAtLimit(event);
    };
    element.addEventListener("keydown", onKeyDown);
    const stopWheel = listenCancelable(element, { wheel: onWheel });
    return () => {
      element.removeEventListener("keydown", onKeyDown);
      stopWheel();
    };
  }, [element, latest]);

  const onChange = (next: string) => {
    setText(next);
    const value = fieldNumber(next);
    if (value !== null && value > limit) showHint();
    else hideHint();
  };
  useNumberComposition(element, (field) => onChange(field.value));
  const onFocus = () => setFocused(true);
  const onBlur = () => {
    setFocused(false);
    hideHint();
    const current = useAppStore.getState().params.n;
    // Text the field cannot read as a number keeps the stored count, as any other text that is no number.
    const typed = element ? readNumberField(element) : text;
    const committed =
      typed === null ? clampImageCount(current, limit) : committedCount(typed, current, limit);
    // Shown at once: when the page's text is unchanged nothing would redraw the field.
    if (typed === null && element) showNumberText(element, String(committed));
    setText(String(committed));
    setParams({ n: committed });
  };

  return { input, text, hintVisible, onChange, onFocus, onBlur };
}

export type CountField = ReturnType<typeof useCountField>;
