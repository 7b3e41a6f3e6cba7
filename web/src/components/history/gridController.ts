// The history grid's fast-scroll path, outside React. The controller holds the layout of the last committed
// render, the fling watch, which tasks the document holds as whole cards, and the pool of outlines a fling shows
// in place of the cards it brings. A render asks it which of its cells are whole cards and which outlines, and
// only reads; the render's commit hands it what was rendered. The virtualizer's scroll changes go to it first:
// while the page is flung it moves and refills the outlines itself, and the frame renders nothing.
//
// It knows a task by its id alone; what an outline draws of a task is the pool's business.

import type { CardBox, PageBox } from "../../lib/dragSelection";
import { FlingWatch } from "../../lib/fling";
import { cardBoxesInBand } from "../../lib/gridLayout";

/** A card's height and the gap between cards, in rem (the card is 10 rem high, cards lie 1 rem apart). */
export const CARD_HEIGHT_REM = 10;
export const GAP_REM = 1;
/** Rows kept in the document above and below the screen, so a short scroll never shows an empty slot. */
export const OVERSCAN_ROWS = 2;

export interface GridTask {
  readonly id: string;
}

/** What a render lays the grid out from; sizes in px. */
export interface GridLayout<T extends GridTask> {
  tasks: readonly T[];
  columns: number;
  cardHeight: number;
  gap: number;
  /** The list's distance from the top of the page. */
  scrollMargin: number;
  selected: ReadonlySet<string>;
}

/** A row the virtualizer keeps in the document: its index among the rows and its offset in the page. */
export interface GridRow {
  index: number;
  start: number;
}

/** The window's scrolling as the virtualizer sees it: the offset, whether it moves, the screen's height. */
export interface GridScroll {
  offset: number;
  scrolling: boolean;
  screen: number;
}

/** One placed cell: its task, whether that is selected, and its box in the grid's sized box. */
export interface GridCell<T> {
  task: T;
  isSelected: boolean;
  top: number;
  left: string;
  width: string;
}

/** A render's cells: those shown as whole cards and those left to the outlines. */
export interface GridCells<T> {
  whole: GridCell<T>[];
  outlined: GridCell<T>[];
}

/** The outlines' elements, which the controller moves into and out of the grid's sized box. */
export interface OutlinePool<T> {
  /** Shows `cells` as outlines in `container`, in place of the ones shown before. */
  show(container: HTMLElement, cells: readonly GridCell<T>[]): void;
  /** Takes every outline out of the document; answers whether any was there. */
  clear(): boolean;
}

/** What a committed render hands the controller (see `GridController.commit`). */
export interface GridCommit<T extends GridTask> {
  container: HTMLElement | null;
  layout: GridLayout<T>;
  cells: GridCells<T> | null;
  scroll: GridScroll;
}

/** The grid's top left corner in page coordinates and its width. */
export interface GridOrigin {
  left: number;
  top: number;
  width: number;
}

export function rowCount(tasks: number, columns: number): number {
  return Math.ceil(tasks / columns);
}

/** The cells of the rows in the document: each row's tasks side by side, each column a share of the width. */
export function placeCells<T extends GridTask>(
  rows: readonly GridRow[],
  layout: GridLayout<T>,
): GridCell<T>[] {
  const { tasks, columns, scrollMargin, selected } = layout;
  const width = `calc((100% - ${(columns - 1) * GAP_REM}rem) / ${columns})`;
  const cells: GridCell<T>[] = [];
  for (const row of rows) {
    for (let column = 0; column < columns; column++) {
      const task = tasks[row.index * columns + column];
      if (!task) break;
      const left = column === 0 ? "0" : `calc((${width} + ${GAP_REM}rem) * ${column})`;
      cells.push({ task, isSelected: selected.has(task.id), top: row.start - scrollMargin, left, width });
    }
  }
  return cells;
}

/**
 * Which cells show whole: all of them while the page is not flung; during a fling only those whole before (in
 * `wholeBefore`), so that a card already whole stays whole while it stays and one that comes in is outlined.
 */
export function splitCells<T extends GridTask>(
  cells: readonly GridCell<T>[],
  flinging: boolean,
  wholeBefore: ReadonlySet<string>,
): GridCells<T> {
  const split: GridCells<T> = { whole: [], outlined: [] };
  for (const cell of cells) {
    (!flinging || wholeBefore.has(cell.task.id) ? split.whole : split.outlined).push(cell);
  }
  return split;
}

export class GridController<T extends GridTask> {
  private layout: GridLayout<T> = {
    tasks: [],
    columns: 1,
    cardHeight: 0,
    gap: 0,
    scrollMargin: 0,
    selected: new Set(),
  };
  private readonly fling = new FlingWatch();
  /** The tasks whose cards the last committed render put in whole. */
  private whole: ReadonlySet<string> = new Set();
  private container: HTMLElement | null = null;
  /** The listed tasks' ids, made when a rubber band first needs them after the list changed. */
  private listIds: { tasks: readonly T[]; ids: string[] } | null = null;

  constructor(private readonly outlines: OutlinePool<T>) {}

  /** The cells a render puts in for `rows` under its `layout` and the scrolling it sees. Changes nothing. */
  cellsOf(rows: readonly GridRow[], layout: GridLayout<T>, scroll: GridScroll): GridCells<T> {
    const flinging = this.fling.flungAt(scroll.offset, scroll.scrolling, scroll.screen);
    return splitCells(placeCells(rows, layout), flinging, this.whole);
  }

  /**
   * Takes a committed render: the grid's sized box (null when the list is empty), the render's layout and cells
   * (null when no cell was rendered), and the scrolling now. Shows the render's outlined cells, or takes the
   * outlines out when it has none; answers whether outlines left the document (a fling rested), which frees
   * what they held.
   */
  commit({ container, layout, cells, scroll }: GridCommit<T>): boolean {
    this.container = container;
    this.layout = layout;
    this.observe(scroll);
    if (cells) this.whole = new Set(cells.whole.map((cell) => cell.task.id));
    if (cells && cells.outlined.length > 0 && container) {
      this.outlines.show(container, cells.outlined);
      return false;
    }
    return this.outlines.clear();
  }

  /**
   * A change of the scrolling between renders, with the rows in the document now. While the page is flung the
   * outlines follow it (the whole cards stay as they are) and the answer is true: the document is up to date
   * and the grid need not render. Otherwise the answer is false and the grid renders.
   */
  scrolled(rows: readonly GridRow[], scroll: GridScroll): boolean {
    if (!this.observe(scroll) || !this.container) return false;
    this.outlines.show(
      this.container,
      placeCells(rows, this.layout).filter((cell) => !this.whole.has(cell.task.id)),
    );
    return true;
  }

  /**
   * The page boxes of the committed list's cards that reach into the band and are not in the document, for a
   * rubber band that covers cards outside it; `origin` is where the grid lies in the page now.
   */
  cardsInBand(
    origin: GridOrigin,
    band: Pick<PageBox, "top" | "bottom">,
    inDocument: ReadonlySet<string>,
  ): CardBox[] {
    const { tasks, columns, cardHeight, gap } = this.layout;
    if (this.listIds?.tasks !== tasks) this.listIds = { tasks, ids: tasks.map((task) => task.id) };
    return cardBoxesInBand(this.listIds.ids, { ...origin, columns, cardHeight, gap }, band, inDocument);
  }

  private observe(scroll: GridScroll): boolean {
    return this.fling.observe(scroll.offset, scroll.scrolling, scroll.screen);
  }
}
