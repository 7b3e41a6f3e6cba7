// Caret and selection arithmetic for the prompt editor, an editable region whose mentions are atomic chips.
// Every position is a visible offset: UTF-16 code units of the shown text, a chip counted as its whole text
// ("@图" and the number), the hidden mention markers not counted at all.

export const CHIP_CLASS = "mention-tag";

function isChip(node: Node): node is HTMLElement {
  return node.nodeType === Node.ELEMENT_NODE && (node as Element).classList.contains(CHIP_CLASS);
}

/** A text node's length; a chip's text length; any other element the sum over its children. */
export function nodeTextLength(node: Node): number {
  if (node.nodeType === Node.TEXT_NODE) return (node as Text).data.length;
  if (isChip(node)) return node.textContent?.length ?? 0;
  if (node.nodeType !== Node.ELEMENT_NODE) return 0;
  let length = 0;
  for (const child of Array.from(node.childNodes)) length += nodeTextLength(child);
  return length;
}

function lengthOfFirstChildren(node: Node, count: number): number {
  let length = 0;
  const children = node.childNodes;
  for (let i = 0; i < count && i < children.length; i++) length += nodeTextLength(children[i]);
  return length;
}

/** The visible length of everything in root before the node in document order (the node itself excluded). */
export function textOffsetBefore(root: Node, node: Node): number {
  let length = 0;
  let level: Node = root;
  while (level !== node) {
    let next: Node | null = null;
    for (const child of Array.from(level.childNodes)) {
      if (child === node || child.contains(node)) {
        next = child;
        break;
      }
      length += nodeTextLength(child);
    }
    if (!next) return length;
    if (next === node) break;
    level = next;
  }
  return length;
}

/** The chip that is or holds the node, when that chip lies inside root. */
export function enclosingChip(root: Node, node: Node | null): HTMLElement | null {
  if (!node) return null;
  const element = node.nodeType === Node.ELEMENT_NODE ? (node as Element) : node.parentElement;
  const chip = element?.closest(`.${CHIP_CLASS}`) as HTMLElement | null | undefined;
  if (!chip || chip === root || !root.contains(chip)) return null;
  return chip;
}

/** The text length from the element's start to the boundary point; the whole text length on any error. */
export function textOffsetWithin(element: Element, node: Node, offset: number): number {
  try {
    const range = document.createRange();
    range.setStart(element, 0);
    range.setEnd(node, offset);
    return range.toString().length;
  } catch {
    return element.textContent?.length ?? 0;
  }
}

export type BoundarySide = "start" | "end";

/** The visible offset of a boundary point of the document's selection. */
export function boundaryToOffset(
  root: Node,
  node: Node,
  offset: number,
  side: BoundarySide,
  collapsed: boolean,
): number {
  const total = nodeTextLength(root);
  if (node === root) return lengthOfFirstChildren(root, offset);
  if (!root.contains(node)) {
    if (node.contains(root)) {
      const children = Array.from(node.childNodes);
      const position = children.findIndex((child) => child === root || child.contains(root));
      return offset <= position ? 0 : total;
    }
    const before = (root.compareDocumentPosition(node) & Node.DOCUMENT_POSITION_PRECEDING) !== 0;
    return before ? 0 : total;
  }
  const chip = enclosingChip(root, node);
  if (chip) {
    const start = textOffsetBefore(root, chip);
    const length = nodeTextLength(chip);
    if (!collapsed) return side === "start" ? start : start + length;
    return textOffsetWithin(chip, node, offset) < length / 2 ? start : start + length;
  }
  if (node.nodeType === Node.TEXT_NODE) return textOffsetBefore(root, node) + offset;
  if (node.nodeType === Node.ELEMENT_NODE)
    return textOffsetBefore(root, node) + lengthOfFirstChildren(node, offset);
  return total;
}

function firstRange(): Range | null {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  return selection.getRangeAt(0);
}

/** The visible offset of the selection's start; the root's whole length without a selection inside it. */
export function getCaretOffset(root: Node): number {
  try {
    const range = firstRange();
    if (!range) return nodeTextLength(root);
    const start = range.startContainer;
    if (start !== root && !root.contains(start)) return nodeTextLength(root);
    return boundaryToOffset(root, start, range.startOffset, "start", range.collapsed);
  } catch {
    return nodeTextLength(root);
  }
}

export interface SelectionOffsets {
  start: number;
  end: number;
}

/** The visible offsets of the selection; a boundary inside a chip widens the selection to the whole chip. */
export function getSelectionOffsets(root: Node): SelectionOffsets {
  try {
    const range = firstRange();
    if (!range) {
      const total = nodeTextLength(root);
      return { start: total, end: total };
    }
    const start = boundaryToOffset(root, range.startContainer, range.startOffset, "start", range.collapsed);
    if (range.collapsed) return { start, end: start };
    const end = boundaryToOffset(root, range.endContainer, range.endOffset, "end", false);
    return { start, end };
  } catch {
    const total = nodeTextLength(root);
    return { start: total, end: total };
  }
}

/** The prompt string the editor's content stands for: chips give back their tokens, line breaks become "\n". */
export function readEditorPrompt(root: Node): string {
  let text = "";
  const walk = (node: Node) => {
    for (const child of Array.from(node.childNodes)) {
      if (child.nodeType === Node.TEXT_NODE) text += (child as Text).data;
      else if (isChip(child)) text += child.getAttribute("data-mention-text") ?? child.textContent ?? "";
      else if (child.nodeType === Node.ELEMENT_NODE) walk(child);
    }
  };
  walk(root);
  return text.replace(/\r\n?/g, "\n");
}

function chipsOf(root: Element): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(`.${CHIP_CLASS}`));
}

/** Marks with "selected" exactly the chips that a non-collapsed selection touches. */
export function updateChipHighlight(root: Element): void {
  const range = firstRange();
  const chips = chipsOf(root);
  if (!range || range.collapsed) {
    for (const chip of chips) chip.classList.remove("selected");
    return;
  }
  for (const chip of chips) {
    let touched = false;
    try {
      touched = range.intersectsNode(chip);
    } catch {
      touched = false;
    }
    chip.classList.toggle("selected", touched);
  }
}

function placeCollapsed(place: (range: Range) => void): void {
  const selection = document.getSelection();
  if (!selection) return;
  const range = document.createRange();
  place(range);
  range.collapse(true);
  selection.removeAllRanges();
  selection.addRange(range);
}

/** Puts a collapsed caret at a visible offset; an offset inside a chip goes to the chip's nearer side. */
export function setCaretOffset(root: Element, offset: number): void {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let remaining = offset;
  let last: Text | null = null;
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    last = node;
    const length = node.data.length;
    const chip = enclosingChip(root, node);
    if (remaining <= length) {
      if (chip) {
        const before = remaining < length / 2;
        placeCollapsed((range) => (before ? range.setStartBefore(chip) : range.setStartAfter(chip)));
      } else {
        const at = remaining;
        placeCollapsed((range) => range.setStart(node, at));
      }
      return;
    }
    remaining -= length;
  }
  if (!last) return;
  const endNode = last;
  // The end of the text lies after the last chip when a chip holds the last text: never inside a chip.
  const chip = enclosingChip(root, endNode);
  placeCollapsed((range) =>
    chip ? range.setStartAfter(chip) : range.setStart(endNode, endNode.data.length),
  );
}

/**
 * Moves a collapsed caret that the web view put into a chip's text (a click beside or below a chip can do
 * that) to the chip's nearer side, where typing works. Answers whether it moved the caret.
 */
export function moveCaretOutOfChip(root: Element): boolean {
  const range = firstRange();
  if (!range || !range.collapsed) return false;
  const chip = enclosingChip(root, range.startContainer);
  if (!chip) return false;
  setCaretOffset(root, boundaryToOffset(root, range.startContainer, range.startOffset, "start", true));
  return true;
}

/**
 * Keeps a caret position after a chip that ends the editor's content: a line-break element after it, as
 * the markup of such a prompt has (the editing of the web view may take it away). It holds no text.
 */
export function keepRoomAfterLastChip(root: Element): void {
  let last = root.lastChild;
  while (last && last.nodeType === Node.TEXT_NODE && (last as Text).data === "") last = last.previousSibling;
  if (last && isChip(last)) root.appendChild(root.ownerDocument.createElement("br"));
}
