// Image mentions inside a prompt. A mention is stored as U+2063 "@图" N U+2064 (N the image's 1-based number); the
// prompt editor shows it as a chip. Positions are UTF-16 code units; a visible offset ignores the two markers.

export const MENTION_START = "\u2063";
export const MENTION_END = "\u2064";
export const MENTION_PREFIX = "@图";
export const REMOVED_IMAGE_TEXT = "@已移除图片";

export type PromptSegment =
  { type: "text"; text: string } | { type: "mention"; text: string; imageIndex: number };

/** Anything with an id: reference images, or the lists the store renumbers. */
export interface MentionImage {
  id: string;
}

export type EquivalentImageIds = ReadonlyMap<string, string> | Readonly<Record<string, string>>;

export interface MentionQuery {
  start: number;
  query: string;
}

const tokenPattern = () => /\u2063@图(\d+)\u2064/g;

function isMarker(ch: string): boolean {
  return ch === MENTION_START || ch === MENTION_END;
}

/** The visible text of a mention: "@图" + (index + 1). */
export function mentionText(index: number): string {
  return MENTION_PREFIX + (index + 1);
}

export function mentionToken(index: number): string {
  return MENTION_START + mentionText(index) + MENTION_END;
}

export function stripMentionMarkers(text: string): string {
  return text.replace(/[\u2063\u2064]/g, "");
}

function visibleOffsetOf(prompt: string, rawIndex: number): number {
  let visible = 0;
  for (let i = 0; i < rawIndex; i++) if (!isMarker(prompt[i])) visible++;
  return visible;
}

/** The raw index at which text typed at a visible offset goes; it never lands inside a token. */
export function visibleToRawIndex(prompt: string, visibleOffset: number): number {
  if (visibleOffset <= 0) return 0;
  let seen = 0;
  for (let i = 0; i < prompt.length; i++) {
    if (isMarker(prompt[i])) continue;
    seen++;
    if (seen === visibleOffset) {
      // The offset-th visible character is the last one before the caret. Stop at the end of the visible
      // text, so a caret at the end maps to the prompt's length (trailing markers included).
      if (visibleOffset >= stripMentionMarkers(prompt).length) return prompt.length;
      return prompt[i + 1] === MENTION_END ? i + 2 : i + 1;
    }
  }
  return prompt.length;
}

/** True when the caret is after a mention's first visible character and at most at its end. */
export function isInsideMention(prompt: string, visibleCaret: number): boolean {
  for (const match of prompt.matchAll(tokenPattern())) {
    const start = visibleOffsetOf(prompt, match.index);
    const end = start + MENTION_PREFIX.length + match[1].length;
    if (start < visibleCaret && visibleCaret <= end) return true;
  }
  return false;
}

/** The "@" query being typed before the caret, or null (no images, no "@", or white space after it). */
export function findMentionQuery(
  visibleText: string,
  visibleCaret: number,
  referenceImages: readonly unknown[],
): MentionQuery | null {
  if (referenceImages.length === 0) return null;
  const before = visibleText.slice(0, visibleCaret);
  const at = before.lastIndexOf("@");
  if (at < 0) return null;
  const query = before.slice(at + 1);
  if (/\s/.test(query)) return null;
  return { start: at, query };
}

/** Whether the image at a 0-based index matches a typed query ("1" matches images 1 and 10 to 19). */
export function mentionMatchesQuery(query: string, index: number): boolean {
  const q = query.trim().toLowerCase();
  if (q === "") return true;
  const number = String(index + 1);
  return number.includes(q) || `图${number}`.includes(q);
}

/** Replaces the visible range start..end with a mention of the image; cursor is a visible offset after it. */
export function insertMention(
  prompt: string,
  visibleStart: number,
  visibleEnd: number,
  index: number,
): { prompt: string; cursor: number } {
  const rawStart = visibleToRawIndex(prompt, visibleStart);
  const rawEnd = Math.max(rawStart, visibleToRawIndex(prompt, visibleEnd));
  return {
    prompt: prompt.slice(0, rawStart) + mentionToken(index) + prompt.slice(rawEnd),
    cursor: visibleStart + mentionText(index).length,
  };
}

function lookupEquivalent(map: EquivalentImageIds | undefined, id: string): string | undefined {
  if (!map) return undefined;
  if (map instanceof Map) return map.get(id);
  const record = map as Readonly<Record<string, string>>;
  return Object.hasOwn(record, id) ? record[id] : undefined;
}

/**
 * Rewrites each mention so it still points at the same image after the reference list changed; a mention of
 * an image that left the list becomes "@已移除图片". equivalentIds maps an old id to the id that takes over its
 * mentions.
 */
export function renumberMentions(
  prompt: string,
  oldList: readonly MentionImage[],
  newList: readonly MentionImage[],
  equivalentIds?: EquivalentImageIds,
): string {
  return prompt.replace(tokenPattern(), (token, digits: string) => {
    const image = oldList[Number(digits) - 1];
    if (!image) return token;
    const id = lookupEquivalent(equivalentIds, image.id) ?? image.id;
    const position = newList.findIndex((candidate) => candidate.id === id);
    return position >= 0 ? mentionToken(position) : REMOVED_IMAGE_TEXT;
  });
}

/** The prompt's display segments; a mention of a missing image stays part of the surrounding text. */
export function splitPromptSegments(prompt: string, referenceImages: readonly unknown[]): PromptSegment[] {
  const segments: PromptSegment[] = [];
  let cursor = 0;
  for (const match of prompt.matchAll(tokenPattern())) {
    const imageIndex = Number(match[1]) - 1;
    if (!(imageIndex >= 0 && imageIndex < referenceImages.length)) continue;
    if (match.index > cursor) {
      segments.push({ type: "text", text: stripMentionMarkers(prompt.slice(cursor, match.index)) });
    }
    segments.push({ type: "mention", text: mentionText(imageIndex), imageIndex });
    cursor = match.index + match[0].length;
  }
  if (segments.length > 0 && cursor < prompt.length) {
    segments.push({ type: "text", text: stripMentionMarkers(prompt.slice(cursor)) });
  }
  if (segments.length === 0) segments.push({ type: "text", text: stripMentionMarkers(prompt) });
  return segments;
}

/** The prompt as sent: mention N becomes "[image N]" when 1 <= N <= count (all of them when no count is given). */
export function mentionsToRequestText(prompt: string, imageCount?: number): string {
  return prompt.replace(tokenPattern(), (_token, digits: string) => {
    const n = Number(digits);
    if (imageCount === undefined || (n >= 1 && n <= imageCount)) return `[image ${n}]`;
    return MENTION_PREFIX + digits;
  });
}
