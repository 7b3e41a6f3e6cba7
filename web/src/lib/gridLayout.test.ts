import { describe, expect, it } from "vitest";
import { cardBoxAt, cardBoxesInBand, columnsForWidth, type GridGeometry } from "./gridLayout";

const geometry: GridGeometry = { left: 10, top: 100, width: 332, columns: 3, cardHeight: 160, gap: 16 };
const ids = Array.from({ length: 10 }, (_, index) => `t${index}`);

describe("grid geometry", () => {
  it.each([
    [320, 1],
    [639, 1],
    [640, 2],
    [1023, 2],
    [1024, 3],
    [2560, 3],
  ])("a window %i px wide has %i columns", (width, columns) => {
    expect(columnsForWidth(width)).toBe(columns);
  });

  it("places cards in equal columns, 1 rem apart, row after row", () => {
    expect(cardBoxAt(geometry, 0)).toEqual({ left: 10, top: 100, right: 110, bottom: 260 });
    expect(cardBoxAt(geometry, 2)).toEqual({ left: 242, top: 100, right: 342, bottom: 260 });
    expect(cardBoxAt(geometry, 4)).toEqual({ left: 126, top: 276, right: 226, bottom: 436 });
  });

  it.each([
    ["a band inside the first row", { top: 150, bottom: 200 }, ["t0", "t1", "t2"]],
    ["a band in the gap below the first row", { top: 262, bottom: 270 }, ["t0", "t1", "t2"]],
    ["a band over rows two and three", { top: 300, bottom: 460 }, ["t3", "t4", "t5", "t6", "t7", "t8"]],
    ["a band below the last row", { top: 5000, bottom: 6000 }, []],
    ["a band above the grid reaching the first row", { top: -500, bottom: 120 }, ["t0", "t1", "t2"]],
    ["a band over the short last row", { top: 640, bottom: 700 }, ["t9"]],
  ])("%s gives the boxes of its rows", (_name, band, expected) => {
    expect(cardBoxesInBand(ids, geometry, band, new Set()).map((card) => card.id)).toEqual(expected);
  });

  it("leaves out the cards the document holds and gives nothing for an empty list", () => {
    const boxes = cardBoxesInBand(ids, geometry, { top: 0, bottom: 460 }, new Set(["t1", "t4"]));
    expect(boxes.map((card) => card.id)).toEqual(["t0", "t2", "t3", "t5", "t6", "t7", "t8"]);
    expect(boxes[0].box).toEqual(cardBoxAt(geometry, 0));
    expect(cardBoxesInBand([], geometry, { top: 0, bottom: 1000 }, new Set())).toEqual([]);
  });
});
