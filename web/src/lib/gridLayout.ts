// Geometry of the history grid, which keeps only the cards near the screen in the document: the column count
// for the window's width, and the page boxes of cards that are not in the document, from the same rules the
// grid lays its cards out by (fixed-height cards in equal columns, 1 rem apart).
import type { CardBox, PageBox } from "./dragSelection";

/** Window widths (px) from which the grid has two and three columns. */
export const TWO_COLUMNS_FROM_PX = 640;
export const THREE_COLUMNS_FROM_PX = 1024;

export function columnsForWidth(windowWidth: number): number {
  if (windowWidth >= THREE_COLUMNS_FROM_PX) return 3;
  if (windowWidth >= TWO_COLUMNS_FROM_PX) return 2;
  return 1;
}

/** Where the grid's cards lie: the grid's top left corner in page coordinates and the sizes of its cells. */
export interface GridGeometry {
  left: number;
  top: number;
  width: number;
  columns: number;
  cardHeight: number;
  gap: number;
}

export function cardColumnWidth(geometry: GridGeometry): number {
  return (geometry.width - geometry.gap * (geometry.columns - 1)) / geometry.columns;
}

/** The page box of the card at this position of the visible list. */
export function cardBoxAt(geometry: GridGeometry, index: number): PageBox {
  const column = index % geometry.columns;
  const row = Math.floor(index / geometry.columns);
  const width = cardColumnWidth(geometry);
  const left = geometry.left + column * (width + geometry.gap);
  const top = geometry.top + row * (geometry.cardHeight + geometry.gap);
  return { left, top, right: left + width, bottom: top + geometry.cardHeight };
}

/**
 * The boxes of the listed cards whose rows reach into the vertical band [top, bottom], except those the
 * document holds (they are measured where they are). Rows outside the band cannot meet a rectangle inside it.
 */
export function cardBoxesInBand(
  ids: readonly string[],
  geometry: GridGeometry,
  band: { top: number; bottom: number },
  inDocument: ReadonlySet<string>,
): CardBox[] {
  const pitch = geometry.cardHeight + geometry.gap;
  if (ids.length === 0 || pitch <= 0 || geometry.columns < 1) return [];
  const rows = Math.ceil(ids.length / geometry.columns);
  const firstRow = Math.max(0, Math.floor((band.top - geometry.top) / pitch));
  const lastRow = Math.min(rows - 1, Math.floor((band.bottom - geometry.top) / pitch));
  const boxes: CardBox[] = [];
  for (let row = firstRow; row <= lastRow; row++) {
    for (let column = 0; column < geometry.columns; column++) {
      const index = row * geometry.columns + column;
      if (index >= ids.length) break;
      const id = ids[index];
      if (!inDocument.has(id)) boxes.push({ id, box: cardBoxAt(geometry, index) });
    }
  }
  return boxes;
}
