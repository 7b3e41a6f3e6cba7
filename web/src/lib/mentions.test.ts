import { describe, expect, it } from "vitest";
import {
  findMentionQuery,
  insertMention,
  isInsideMention,
  mentionMatchesQuery,
  mentionText,
  mentionToken,
  mentionsToRequestText,
  renumberMentions,
  splitPromptSegments,
  stripMentionMarkers,
  visibleToRawIndex,
} from "./mentions";

const S = "\u2063";
const E = "\u2064";
const t = mentionToken;
const images = (...ids: string[]) => ids.map((id) => ({ id, dataUrl: "" }));

describe("tokens", () => {
  it("are the markers around the visible text", () => {
    expect(mentionText(0)).toBe("@图1");
    expect(mentionText(11)).toBe("@图12");
    expect(mentionToken(1)).toBe(`${S}@图2${E}`);
    expect(stripMentionMarkers(`a${t(0)}b${S}c${E}`)).toBe("a@图1bc");
  });
});

describe("visibleToRawIndex", () => {
  // "ab", token of image 1, "cd": raw a=0 b=1 S=2 @=3 图=4 1=5 E=6 c=7 d=8; visible "ab@图1cd".
  const prompt = `ab${t(0)}cd`;
  it.each([
    [0, 0],
    [1, 1],
    [2, 2], // in front of the token's start marker
    [3, 4],
    [5, 7], // after the token's end marker
    [6, 8],
    [7, 9],
    [99, 9],
    [-3, 0],
  ])("offset %j maps to %j", (offset, raw) => {
    expect(visibleToRawIndex(prompt, offset)).toBe(raw);
  });

  it("maps a token at the very start around its markers", () => {
    const p = `${t(0)}x`;
    expect(visibleToRawIndex(p, 0)).toBe(0);
    expect(visibleToRawIndex(p, 3)).toBe(5);
  });

  it("counts UTF-16 code units, so a surrogate pair is two offsets", () => {
    const p = `😀${t(0)}`;
    expect(visibleToRawIndex(p, 2)).toBe(2);
    expect(visibleToRawIndex(p, 5)).toBe(p.length);
  });

  it("maps the end of the visible text to the prompt's length, past stray markers", () => {
    expect(visibleToRawIndex(`ab${S}`, 2)).toBe(3);
  });
});

describe("isInsideMention", () => {
  const prompt = `ab${t(0)}cd`; // mention occupies visible 2..5
  it.each([
    [2, false],
    [3, true],
    [5, true],
    [6, false],
  ])("caret %j inside: %j", (caret, inside) => {
    expect(isInsideMention(prompt, caret)).toBe(inside);
  });
});

describe("findMentionQuery", () => {
  const refs = images("a");
  it("finds the query after the last @", () => {
    expect(findMentionQuery("see @图", 6, refs)).toEqual({ start: 4, query: "图" });
    expect(findMentionQuery("a@b @", 5, refs)).toEqual({ start: 4, query: "" });
    expect(findMentionQuery("@12 tail", 3, refs)).toEqual({ start: 0, query: "12" });
  });

  it("gives nothing for white space in the query, no @ or no reference images", () => {
    expect(findMentionQuery("a @ b", 5, refs)).toBeNull();
    expect(findMentionQuery("plain", 5, refs)).toBeNull();
    expect(findMentionQuery("see @图", 6, [])).toBeNull();
  });
});

describe("mentionMatchesQuery", () => {
  const matching = (query: string) =>
    Array.from({ length: 16 }, (_, i) => i)
      .filter((i) => mentionMatchesQuery(query, i))
      .map((i) => i + 1);
  it.each([
    ["1", [1, 10, 11, 12, 13, 14, 15, 16]],
    ["图2", [2]],
    ["", Array.from({ length: 16 }, (_, i) => i + 1)],
    ["  ", Array.from({ length: 16 }, (_, i) => i + 1)],
    ["图", Array.from({ length: 16 }, (_, i) => i + 1)],
    ["x", []],
  ])("query %j matches images %j", (query, expected) => {
    expect(matching(query)).toEqual(expected);
  });
});

describe("insertMention", () => {
  it("replaces the typed @ and query and never splits a following token", () => {
    const prompt = `ab @图${t(1)}`; // visible "ab @图@图2"
    const result = insertMention(prompt, 3, 5, 0);
    expect(result.prompt).toBe(`ab ${t(0)}${t(1)}`);
    expect(result.cursor).toBe(6);
  });

  it("inserts at a caret right after an existing token", () => {
    const prompt = `${t(0)}z`;
    const result = insertMention(prompt, 3, 3, 11);
    expect(result.prompt).toBe(`${t(0)}${t(11)}z`);
    expect(result.cursor).toBe(7);
  });

  it("inserts in front of a token when the caret is before it", () => {
    expect(insertMention(`ab${t(0)}`, 2, 2, 1).prompt).toBe(`ab${t(1)}${t(0)}`);
  });
});

describe("renumberMentions", () => {
  const [A, B, C] = images("A", "B", "C");
  const prompt = `draw ${t(1)} beside ${t(2)}.`;

  it("follows each image to its new position", () => {
    expect(renumberMentions(prompt, [A, B, C], [B, C])).toBe(`draw ${t(0)} beside ${t(1)}.`);
    expect(renumberMentions(prompt, [A, B, C], [C, A, B])).toBe(`draw ${t(2)} beside ${t(0)}.`);
  });

  it("marks a mention of a removed image", () => {
    expect(renumberMentions(prompt, [A, B, C], [A, C])).toBe(`draw @已移除图片 beside ${t(1)}.`);
    expect(renumberMentions(prompt, [A, B, C], [])).toBe("draw @已移除图片 beside @已移除图片.");
  });

  it("leaves a mention beyond the old list and text outside tokens unchanged", () => {
    const p = `${t(5)} ${S}@图x${E} @图1`;
    expect(renumberMentions(p, [A, B, C], [C])).toBe(p);
  });

  it("lets an equivalent id take over the mentions of a replaced image", () => {
    const edited = { id: "B2", dataUrl: "" };
    expect(renumberMentions(prompt, [A, B, C], [A, edited, C], { B: "B2" })).toBe(prompt);
    expect(renumberMentions(prompt, [A, B, C], [edited, A, C], new Map([["B", "B2"]]))).toBe(
      `draw ${t(0)} beside ${t(2)}.`,
    );
    expect(renumberMentions(prompt, [A, B, C], [A, C], { constructor: "x" } as Record<string, string>)).toBe(
      `draw @已移除图片 beside ${t(1)}.`,
    );
  });
});

describe("splitPromptSegments", () => {
  it("splits text and mentions of listed images", () => {
    expect(splitPromptSegments(`${t(0)} and ${t(1)}${t(2)}!`, images("a", "b", "c"))).toEqual([
      { type: "mention", text: "@图1", imageIndex: 0 },
      { type: "text", text: " and " },
      { type: "mention", text: "@图2", imageIndex: 1 },
      { type: "mention", text: "@图3", imageIndex: 2 },
      { type: "text", text: "!" },
    ]);
  });

  it("keeps a mention of a missing image inside the surrounding text", () => {
    expect(splitPromptSegments(`see ${t(4)} now`, images("a", "b", "c"))).toEqual([
      { type: "text", text: "see @图5 now" },
    ]);
    expect(splitPromptSegments(`x${t(4)}y${t(0)}z`, images("a"))).toEqual([
      { type: "text", text: "x@图5y" },
      { type: "mention", text: "@图1", imageIndex: 0 },
      { type: "text", text: "z" },
    ]);
  });

  it("gives one text segment for a prompt without mentions, even an empty one", () => {
    expect(splitPromptSegments("", [])).toEqual([{ type: "text", text: "" }]);
  });
});

describe("mentionsToRequestText", () => {
  it("numbers the images sent and keeps the visible text beyond them", () => {
    const prompt = `${t(0)}, ${t(1)} and ${t(2)} ${S}`;
    expect(mentionsToRequestText(prompt, 2)).toBe(`[image 1], [image 2] and @图3 ${S}`);
    expect(mentionsToRequestText(prompt)).toBe(`[image 1], [image 2] and [image 3] ${S}`);
    expect(mentionsToRequestText(prompt, 0)).toBe(`@图1, @图2 and @图3 ${S}`);
  });
});
