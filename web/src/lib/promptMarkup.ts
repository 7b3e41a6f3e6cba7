// The prompt editor's markup for a prompt: text as escaped text, each mention of an existing reference image as
// a chip that the web view edits as one unit and that carries its whole token for reading back.
import { mentionToken, splitPromptSegments } from "./mentions";
import { CHIP_CLASS } from "./caretUtils";

function escapeText(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

/**
 * The editor's markup; an empty prompt gives empty markup, so that the placeholder shows. A line break that
 * ends the prompt is followed by a line-break element: a trailing "\n" alone opens no line in the web view,
 * which then keeps the caret on the line above and the editor one line short. The element holds no text, so
 * reading the editor back passes over it. A chip that ends the prompt is followed by one as well: the web view
 * has no caret position after a non-editable element that ends the editor, so a click beside or below such a
 * chip would put the caret into the chip's text, where nothing can be typed.
 */
export function promptMarkup(prompt: string, referenceImages: readonly unknown[]): string {
  if (prompt === "") return "";
  const segments = splitPromptSegments(prompt, referenceImages);
  const markup = segments
    .map((segment) =>
      segment.type === "mention"
        ? `<span contenteditable="false" class="${CHIP_CLASS}" data-mention-text="${mentionToken(segment.imageIndex)}">${escapeText(segment.text)}</span>`
        : escapeText(segment.text),
    )
    .join("");
  const endsInChip = segments[segments.length - 1]?.type === "mention";
  return prompt.endsWith("\n") || endsInChip ? `${markup}<br>` : markup;
}
