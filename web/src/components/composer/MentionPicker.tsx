import { useLayoutEffect, useRef } from "react";
import { mentionText } from "../../lib/mentions";
import type { InputImage } from "../../lib/records";

export interface MentionEntry {
  /** The image's 0-based position among the reference images. */
  index: number;
  image: InputImage;
}

export interface MentionPickerProps {
  entries: readonly MentionEntry[];
  activeIndex: number;
  /** Distance of the panel's left edge from the editor's left edge, in pixels. */
  left: number;
  onHover: (position: number) => void;
  onChoose: (imageIndex: number) => void;
}

/** Scrolls the list just enough that the entry is wholly inside it; the page itself never moves. */
function scrollIntoList(box: HTMLElement, entry: HTMLElement): void {
  const shown = box.getBoundingClientRect();
  const item = entry.getBoundingClientRect();
  const style = getComputedStyle(box);
  const top = shown.top + box.clientTop + (parseFloat(style.paddingTop) || 0);
  const bottom = shown.top + box.clientTop + box.clientHeight - (parseFloat(style.paddingBottom) || 0);
  if (item.top < top) box.scrollTop -= top - item.top;
  else if (item.bottom > bottom) box.scrollTop += item.bottom - bottom;
}

/** The list of reference images offered while an "@" is being typed in the prompt. */
export function MentionPicker({ entries, activeIndex, left, onHover, onChoose }: MentionPickerProps) {
  const list = useRef<HTMLDivElement>(null);
  // The list follows the highlight, so that the entry the keys reach is always in view.
  useLayoutEffect(() => {
    const box = list.current;
    const active = box?.children[activeIndex] as HTMLElement | undefined;
    if (box && active) scrollIntoList(box, active);
  }, [activeIndex, entries]);

  return (
    <div
      data-mention-picker
      className="absolute bottom-full z-20 mb-2 w-64 overflow-hidden rounded-2xl border border-gray-200 bg-white shadow-xl dark:border-gray-700 dark:bg-gray-900"
      style={{ left }}
    >
      <div className="border-b border-gray-100 px-3 py-2 text-xs font-medium text-gray-500 dark:border-gray-800 dark:text-gray-400">
        选择当前参考图
      </div>
      <div ref={list} role="listbox" className="max-h-56 overflow-y-auto p-1">
        {entries.map((entry, position) => (
          <div
            key={entry.image.id}
            role="option"
            aria-selected={position === activeIndex}
            onMouseEnter={() => onHover(position)}
            onMouseDown={(event) => {
              event.preventDefault();
              onChoose(entry.index);
            }}
            className={`flex cursor-pointer items-center gap-3 rounded-xl px-2 py-1.5 text-sm ${
              position === activeIndex
                ? "bg-blue-50 text-blue-600 dark:bg-blue-500/15 dark:text-blue-300"
                : "text-gray-700 dark:text-gray-200"
            }`}
          >
            <img
              src={entry.image.dataUrl}
              alt=""
              draggable={false}
              className="h-9 w-9 shrink-0 rounded-lg object-cover"
            />
            <span>{mentionText(entry.index)}</span>
          </div>
        ))}
      </div>
    </div>
  );
}
