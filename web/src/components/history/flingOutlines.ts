// The outlines of the cards a fling brings past: the card's frame, its picture when the card-image cache already
// holds it, and its prompt. They are a pool of elements the grid moves and refills by hand, outside React, so a
// frame of a fling renders nothing, creates no element and leaves nothing behind for the script heap to
// collect; once the page rests they leave the document and the whole cards take their places.

import { cachedCardImage } from "../../store/imageCache";
import type { TaskSummary } from "../../lib/taskSummary";
import { taskRecord } from "../../store/taskRecords";
import {
  CARD_FRAME_CLASS,
  cardBorder,
  PICTURE_PANE_CLASS,
  OUTLINE_PROMPT_CLASS,
  promptText,
} from "./cardClasses";
import type { GridCell, OutlinePool } from "./gridController";

/** One outline to show: the task and where its cell lies in the grid. */
export type OutlineCell = GridCell<TaskSummary>;

interface Outline {
  wrapper: HTMLDivElement;
  frame: HTMLDivElement;
  picture: HTMLDivElement;
  image: HTMLImageElement | null;
  prompt: Text;
  /** What the outline shows now, so that a cell that did not change is not written again. */
  task: TaskSummary | null;
  isSelected: boolean;
  top: number;
  left: string;
  width: string;
  url: string | null;
}

function makeOutline(): Outline {
  const wrapper = document.createElement("div");
  wrapper.className = "task-card-wrapper absolute";
  const frame = document.createElement("div");
  const picture = document.createElement("div");
  picture.className = PICTURE_PANE_CLASS;
  const paragraph = document.createElement("p");
  paragraph.className = OUTLINE_PROMPT_CLASS;
  const prompt = document.createTextNode("");
  paragraph.append(prompt);
  frame.append(picture, paragraph);
  wrapper.append(frame);
  return {
    wrapper,
    frame,
    picture,
    image: null,
    prompt,
    task: null,
    isSelected: false,
    top: NaN,
    left: "",
    width: "",
    url: null,
  };
}

function showPicture(outline: Outline, url: string | null): void {
  if (url === outline.url) return;
  outline.url = url;
  if (url === null) {
    // A picture the outline no longer shows is let go of at once rather than when the heap collects it.
    outline.image?.removeAttribute("src");
    outline.image?.remove();
    return;
  }
  if (!outline.image) {
    const image = document.createElement("img");
    image.alt = "";
    image.decoding = "async";
    image.draggable = false;
    image.className = "h-full w-full object-cover";
    outline.image = image;
  }
  outline.image.src = url;
  if (!outline.image.isConnected) outline.picture.append(outline.image);
}

function fill(outline: Outline, cell: OutlineCell): void {
  const { task, isSelected } = cell;
  if (cell.top !== outline.top) outline.wrapper.style.top = `${(outline.top = cell.top)}px`;
  if (cell.left !== outline.left) outline.wrapper.style.left = outline.left = cell.left;
  if (cell.width !== outline.width) outline.wrapper.style.width = outline.width = cell.width;
  if (task === outline.task && isSelected === outline.isSelected) return;
  if (task !== outline.task) {
    outline.wrapper.dataset.taskId = task.id;
    outline.frame.dataset.taskCardOutline = task.id;
    outline.prompt.data = promptText(task);
    // The picture shows when the page holds the task's record and the card-image cache the picture.
    const firstOutput = taskRecord(task.id)?.outputImages[0];
    showPicture(
      outline,
      task.status === "done" && firstOutput ? (cachedCardImage(firstOutput)?.url ?? null) : null,
    );
  }
  outline.frame.className = `${CARD_FRAME_CLASS} ${cardBorder(task, isSelected)}`;
  outline.task = task;
  outline.isSelected = isSelected;
}

export class FlingOutlines implements OutlinePool<TaskSummary> {
  /** The outlines in the document, by the task each shows. */
  private shown = new Map<string, Outline>();
  /** Outlines out of the document, kept for the next fling. */
  private readonly spare: Outline[] = [];

  /**
   * Shows `cells` as outlines in `container` (the grid's sized box), in place of the ones shown before. A task
   * still shown keeps its outline; one that came in takes the outline of one that left, refilled where it is.
   */
  show(container: HTMLElement, cells: readonly OutlineCell[]): void {
    const next = new Map<string, Outline>();
    for (const cell of cells) {
      const kept = this.shown.get(cell.task.id);
      if (!kept) continue;
      next.set(cell.task.id, kept);
      this.shown.delete(cell.task.id);
    }
    const freed = [...this.shown.values()];
    for (const cell of cells) {
      let outline = next.get(cell.task.id);
      if (!outline) {
        outline = freed.pop() ?? this.spare.pop() ?? makeOutline();
        next.set(cell.task.id, outline);
      }
      if (outline.wrapper.parentNode !== container) container.append(outline.wrapper);
      fill(outline, cell);
    }
    for (const outline of freed) this.takeOut(outline);
    this.shown = next;
  }

  /** Takes every outline out of the document; answers whether any was there. */
  clear(): boolean {
    const any = this.shown.size > 0;
    for (const outline of this.shown.values()) this.takeOut(outline);
    this.shown.clear();
    return any;
  }

  private takeOut(outline: Outline): void {
    outline.wrapper.remove();
    showPicture(outline, null);
    outline.task = null;
    this.spare.push(outline);
  }
}
