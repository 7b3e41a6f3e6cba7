import { useEffect, useRef, useState } from "react";
import { committedCompression } from "../../lib/composerModel";
import { useAppStore } from "../../store/appStore";
import { useNumberComposition } from "../../hooks/useNumberComposition";
import { readNumberField, showNumberText, useShownNumberText } from "./numberField";

export const COMPRESSION_TOUCH_MS = 450;

const textOf = (value: number | null) => (value === null ? "" : String(value));

/**
 * The compression field's state: its text while typed, committed on blur; and its hint, shown on hover
 * or a click, and after a touch held for a moment.
 */
export function useCompressionField() {
  const value = useAppStore((state) => state.params.output_compression);
  const setParams = useAppStore((state) => state.setParams);
  const [text, setText] = useState(() => textOf(value));
  const [seenValue, setSeenValue] = useState(value);
  if (seenValue !== value) {
    setSeenValue(value);
    setText(textOf(value));
  }
  const [hintVisible, setHintVisible] = useState(false);
  const [element, input] = useState<HTMLInputElement | null>(null);
  useShownNumberText(element, text);
  useNumberComposition(element, (field) => setText(field.value));
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const dropTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => dropTimer, []);

  const commit = () => {
    const current = useAppStore.getState().params.output_compression;
    const typed = element ? readNumberField(element) : text;
    // Text the field cannot read as a number is discarded: the field shows the stored value again.
    const outcome =
      typed === null ? { text: textOf(current), value: undefined } : committedCompression(typed, current);
    // Shown at once: when the page's text is unchanged nothing would redraw the field.
    if (typed === null && element) showNumberText(element, outcome.text);
    setText(outcome.text);
    if (outcome.value !== undefined) setParams({ output_compression: outcome.value });
  };

  const hint = {
    onMouseEnter: () => setHintVisible(true),
    onClick: () => setHintVisible(true),
    onMouseLeave: () => {
      dropTimer();
      setHintVisible(false);
    },
    onTouchStart: () => {
      dropTimer();
      timer.current = setTimeout(() => {
        timer.current = null;
        setHintVisible(true);
      }, COMPRESSION_TOUCH_MS);
    },
    onTouchEnd: dropTimer,
    onTouchCancel: () => {
      dropTimer();
      setHintVisible(false);
    },
  };

  return { input, text, setText, commit, hintVisible, hint };
}

export type CompressionField = ReturnType<typeof useCompressionField>;
