// Markup of the inline icons: every outline icon draws the same 24 x 24 stroked
// frame, lets its props win, and keeps its own shapes.
import { describe, expect, it } from "vitest";
import type { ComponentType } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import * as Icons from "./icons";
import type { IconProps } from "./icons";

const FRAME =
  '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">';

const OUTLINE_ICONS: [string, ComponentType<IconProps>][] = [
  ...Object.entries(Icons).filter(
    ([name]) => /^[A-Z]\w*Icon$/.test(name) && !["StarIcon", "SpinnerIcon"].includes(name),
  ),
] as [string, ComponentType<IconProps>][];

describe("outline icons", () => {
  it("covers every outline icon", () => {
    expect(OUTLINE_ICONS.map(([name]) => name).sort()).toEqual(
      [
        "CopyIcon",
        "TrashIcon",
        "PlusIcon",
        "CloseIcon",
        "ChevronDownIcon",
        "DownloadIcon",
        "EditIcon",
        "CodeIcon",
        "LinkIcon",
        "SearchIcon",
        "ImageIcon",
        "ClockIcon",
        "RefreshIcon",
        "WarningIcon",
        "SparkleIcon",
        "CheckIcon",
        "InfoIcon",
        "CircleInfoIcon",
        "NoEntryIcon",
        "GearIcon",
        "LightningIcon",
        "ReuseIcon",
        "ImagePlusIcon",
        "SquareCheckIcon",
        "SquareDashedIcon",
        "ChevronLeftIcon",
        "ChevronRightIcon",
        "BrushIcon",
        "EraserIcon",
        "UndoIcon",
        "RedoIcon",
        "HelpIcon",
        "ResetViewIcon",
      ].sort(),
    );
  });

  it.each(OUTLINE_ICONS)(
    "%s draws the shared frame around its own shapes and is named for the debugger",
    (name, Icon) => {
      const markup = renderToStaticMarkup(<Icon />);
      expect(markup.startsWith(FRAME)).toBe(true);
      expect(markup.endsWith("</svg>")).toBe(true);
      expect(markup.length).toBeGreaterThan(FRAME.length + "</svg>".length);
      expect(Icon.displayName).toBe(name);
    },
  );

  it("keeps each icon's shapes exactly", () => {
    expect(renderToStaticMarkup(<Icons.CheckIcon />)).toBe(`${FRAME}<path d="M5 12l5 5L20 7"></path></svg>`);
    expect(renderToStaticMarkup(<Icons.CopyIcon />)).toBe(
      `${FRAME}<rect x="9" y="9" width="12" height="12" rx="2"></rect><path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1"></path></svg>`,
    );
    expect(renderToStaticMarkup(<Icons.ChevronRightIcon />)).toBe(
      `${FRAME}<path d="M9 18l6-6-6-6"></path></svg>`,
    );
  });

  it("draws different shapes for each icon", () => {
    const byMarkup = new Map<string, string[]>();
    for (const [name, Icon] of OUTLINE_ICONS) {
      const markup = renderToStaticMarkup(<Icon />);
      byMarkup.set(markup, [...(byMarkup.get(markup) ?? []), name]);
    }
    expect([...byMarkup.values()].filter((names) => names.length > 1)).toEqual([]);
  });

  it.each(OUTLINE_ICONS)(
    "%s lets the caller's props override the defaults and add attributes",
    (_name, Icon) => {
      const shapes = (markup: string) => markup.slice(markup.indexOf(">") + 1);
      const markup = renderToStaticMarkup(<Icon className="h-4 w-4" aria-hidden="false" strokeWidth={3} />);
      expect(markup.slice(0, markup.indexOf(">") + 1)).toBe(
        '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="3" stroke-linecap="round" stroke-linejoin="round" aria-hidden="false" class="h-4 w-4">',
      );
      expect(shapes(markup)).toBe(shapes(renderToStaticMarkup(<Icon />)));
    },
  );
});

describe("icons with their own frame", () => {
  it("fills the star only when asked", () => {
    expect(renderToStaticMarkup(<Icons.StarIcon />)).toContain('fill="none"');
    expect(renderToStaticMarkup(<Icons.StarIcon />)).toContain('data-filled="false"');
    expect(renderToStaticMarkup(<Icons.StarIcon filled />)).toContain('fill="currentColor"');
    expect(renderToStaticMarkup(<Icons.StarIcon filled />)).toContain('data-filled="true"');
  });

  it("keeps the spinner turning whatever class the caller adds", () => {
    expect(renderToStaticMarkup(<Icons.SpinnerIcon className="h-3 w-3" />)).toContain(
      'class="animate-spin h-3 w-3"',
    );
  });
});
