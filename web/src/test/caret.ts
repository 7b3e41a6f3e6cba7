// The user's caret and selection in an editable region, set the way the web view reports them: as boundary
// points on the document's selection, followed by the document's "selectionchange".

/** Puts a collapsed caret at (node, offset). */
export function placeCaret(node: Node, offset: number): void {
  selectRange(node, offset, node, offset);
}

/** Selects from (startNode, startOffset) to (endNode, endOffset). */
export function selectRange(startNode: Node, startOffset: number, endNode: Node, endOffset: number): void {
  const range = document.createRange();
  range.setStart(startNode, startOffset);
  range.setEnd(endNode, endOffset);
  const selection = document.getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
  document.dispatchEvent(new Event("selectionchange"));
}

/** Selects a whole node (a chip, say). */
export function selectNode(node: Node): void {
  const range = document.createRange();
  range.selectNode(node);
  const selection = document.getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
  document.dispatchEvent(new Event("selectionchange"));
}

/** The collapsed caret's boundary point, or null. */
export function caretPoint(): { node: Node; offset: number } | null {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  if (!range.collapsed) return null;
  return { node: range.startContainer, offset: range.startOffset };
}

/** Types text at the caret the way the web view's own editing would, then reports the input. */
export function typeAtCaret(root: HTMLElement, text: string): void {
  const point = caretPoint();
  if (point && point.node.nodeType === Node.TEXT_NODE) {
    const node = point.node as Text;
    node.insertData(point.offset, text);
    placeCaretSilently(node, point.offset + text.length);
  } else {
    const node = document.createTextNode(text);
    if (point && point.node !== root && root.contains(point.node)) {
      point.node.insertBefore(node, point.node.childNodes[point.offset] ?? null);
    } else if (point && point.node === root) {
      root.insertBefore(node, root.childNodes[point.offset] ?? null);
    } else {
      root.appendChild(node);
    }
    placeCaretSilently(node, text.length);
  }
  root.dispatchEvent(new InputEvent("input", { bubbles: true, data: text, inputType: "insertText" }));
}

function placeCaretSilently(node: Node, offset: number): void {
  const range = document.createRange();
  range.setStart(node, offset);
  const selection = document.getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
}
