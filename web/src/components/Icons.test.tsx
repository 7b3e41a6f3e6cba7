// Markup of the inline icons: every outline icon in the three icon modules draws the same 24 x 24 stroked
// frame, lets its props win, and keeps its own shapes.
import { describe, expect, it } from "vitest";
import type { ComponentType } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import * as Shared from "./Icons";
import * as History from "./HistoryIcons";
import * as Viewer from "./ViewerIcons";
import type { IconProps } from "./Icons";

const FRAME =
  '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">';

const OUTLINE_ICONS: [string, ComponentType<IconProps>][] = [
  ...Object.entries(Shared).filter(([name]) => /^[A-Z]\w*Icon$/.test(name)),
  ...Object.entries(History).filter(([name]) => !["StarIcon", "SpinnerIcon"].includes(name)),
  ...Object.entries(Viewer),
] as [string, ComponentType<IconProps>][];

describe("outline icons", () => {
  it("come from each of the three modules", () => {
    for (const module of [Shared, History, Viewer]) {
      expect(OUTLINE_ICONS.some(([, Icon]) => Object.values(module).includes(Icon))).toBe(true);
    }
  });

  it.each(OUTLINE_ICONS)("%s draws the shared frame around its own shapes and is named for the debugger", (name, Icon) => {
    const markup = renderToStaticMarkup(<Icon />);
    expect(markup.startsWith(FRAME)).toBe(true);
    expect(markup.endsWith("</svg>")).toBe(true);
    expect(markup.length).toBeGreaterThan(FRAME.length + "</svg>".length);
    expect(Icon.displayName).toBe(name);
  });

  it("draws different shapes for each icon", () => {
    const byMarkup = new Map<string, string[]>();
    for (const [name, Icon] of OUTLINE_ICONS) {
      const markup = renderToStaticMarkup(<Icon />);
      byMarkup.set(markup, [...(byMarkup.get(markup) ?? []), name]);
    }
    expect([...byMarkup.values()].filter((names) => names.length > 1)).toEqual([]);
  });

  it.each(OUTLINE_ICONS)("%s lets the caller's props override the defaults and add attributes", (_name, Icon) => {
    const shapes = (markup: string) => markup.slice(markup.indexOf(">") + 1);
    const markup = renderToStaticMarkup(<Icon className="h-4 w-4" aria-hidden="false" strokeWidth={3} />);
    expect(markup.slice(0, markup.indexOf(">") + 1)).toBe(
      '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="3" stroke-linecap="round" stroke-linejoin="round" aria-hidden="false" class="h-4 w-4">',
    );
    expect(shapes(markup)).toBe(shapes(renderToStaticMarkup(<Icon />)));
  });
});

describe("icons with their own frame", () => {
  it("fills the star only when asked", () => {
    expect(renderToStaticMarkup(<History.StarIcon />)).toContain('fill="none"');
    expect(renderToStaticMarkup(<History.StarIcon />)).toContain('data-filled="false"');
    expect(renderToStaticMarkup(<History.StarIcon filled />)).toContain('fill="currentColor"');
    expect(renderToStaticMarkup(<History.StarIcon filled />)).toContain('data-filled="true"');
  });

  it("keeps the spinner turning whatever class the caller adds", () => {
    expect(renderToStaticMarkup(<History.SpinnerIcon className="h-3 w-3" />)).toContain('class="animate-spin h-3 w-3"');
  });
});
