// What a history card and the outline a fling shows in its place draw alike: the frame, the picture pane, the
// prompt's text and the border colour. Both build their markup from these, so a restyled card keeps matching
// its outline.
import type { TaskRecord } from "../../lib/records";

/** The card's frame: its height, corners, border and background. */
export const CARD_FRAME_CLASS = "flex h-40 rounded-xl border bg-white dark:bg-gray-900";

/** The pane that holds the card's picture. */
export const PICTURE_PANE_CLASS =
  "h-full w-40 shrink-0 overflow-hidden rounded-l-[11px] bg-gray-50 dark:bg-gray-800/60";

/** How many lines of the prompt show. */
export const PROMPT_LINES_CLASS = "line-clamp-3";

/** The prompt's type and colour. */
export const PROMPT_TEXT_CLASS = "break-words text-sm text-gray-800 dark:text-gray-100";

/** The prompt of an outline (a fling's, or a card's until its record is in): beside the picture pane. */
export const OUTLINE_PROMPT_CLASS = `m-3 ${PROMPT_LINES_CLASS} min-w-0 flex-1 ${PROMPT_TEXT_CLASS}`;

/** The card's border colour: running, selected, or plain. */
export function cardBorder(task: Pick<TaskRecord, "status">, isSelected: boolean): string {
  if (task.status === "running") return "border-blue-300 dark:border-blue-500/60";
  return isSelected ? "border-blue-500" : "border-gray-200 dark:border-gray-800";
}

/** The prompt as the card shows it. */
export function promptText(task: Pick<TaskRecord, "prompt">): string {
  return task.prompt === "" ? "(无提示词)" : task.prompt;
}
