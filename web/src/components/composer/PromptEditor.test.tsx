import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getCaretOffset, getSelectionOffsets, readEditorPrompt, setCaretOffset } from "../../lib/caretUtils";
import { mentionToken } from "../../lib/mentions";
import type { InputImage } from "../../lib/records";
import { initialAppState, useAppStore } from "../../store/appStore";
import { caretPoint, placeCaret, selectRange, typeAtCaret } from "../../test/caret";
import { copyFrom, pasteInto } from "../../test/clipboard";
import { pressKey } from "../../test/user";
import { setWindowHeight } from "../../test/elementRects";
import { PromptEditor, PROMPT_PLACEHOLDER, type PromptEditorHandle } from "./PromptEditor";

function images(count: number): InputImage[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `img-${i + 1}`,
    dataUrl: `data:image/png;base64,${i}`,
  }));
}

const A_CHIP_B = `a${mentionToken(0)}b`;

let restoreHeight: (() => void) | null = null;

beforeEach(() => {
  useAppStore.setState(initialAppState());
});

afterEach(() => {
  cleanup();
  restoreHeight?.();
  restoreHeight = null;
  vi.useRealTimers();
  document.getSelection()?.removeAllRanges();
});

function mount(
  options: { prompt?: string; count?: number; enterSubmit?: boolean; canSubmit?: boolean } = {},
) {
  const state = useAppStore.getState();
  useAppStore.setState({
    prompt: options.prompt ?? "",
    inputImages: images(options.count ?? 0),
    settings: { ...state.settings, enterSubmit: options.enterSubmit ?? false },
  });
  const onSubmit = vi.fn();
  const handle = createRef<PromptEditorHandle>();
  const stripRef = createRef<HTMLElement>();
  const view = render(
    <PromptEditor
      ref={handle}
      canSubmit={options.canSubmit ?? true}
      onSubmit={onSubmit}
      stripRef={stripRef}
      hasMask={false}
      maskPreviewUrl=""
    />,
  );
  const editor = view.container.querySelector<HTMLDivElement>("[data-prompt-editor]")!;
  return { editor, onSubmit, handle, view };
}

const chips = (editor: HTMLElement) => Array.from(editor.querySelectorAll<HTMLElement>(".mention-tag"));
const prompt = () => useAppStore.getState().prompt;
const pickerEntries = () =>
  Array.from(document.querySelectorAll("[data-mention-picker] [role=option]")).map(
    (entry) => entry.textContent,
  );

describe("rendering and reading back", () => {
  it("shows a mention as a chip that reads back as its token", () => {
    const { editor } = mount({ prompt: A_CHIP_B, count: 2 });
    const [chip] = chips(editor);
    expect(chip.textContent).toBe("@图1");
    expect(chip.getAttribute("contenteditable")).toBe("false");
    expect(chip.getAttribute("data-mention-text")).toBe(mentionToken(0));
    expect(editor.textContent).toHaveLength(5);
    expect(A_CHIP_B).toHaveLength(7);
    expect(readEditorPrompt(editor)).toBe(A_CHIP_B);
  });

  it("shows a mention of a missing image as text, read back without markers after a keystroke", () => {
    const { editor } = mount({ prompt: `x${mentionToken(2)}`, count: 2 });
    expect(chips(editor)).toHaveLength(0);
    expect(editor.textContent).toBe("x@图3");
    placeCaret(editor.firstChild!, 4);
    act(() => typeAtCaret(editor, "y"));
    expect(prompt()).toBe("x@图3y");
  });

  it("escapes markup characters and shows the placeholder only while empty", () => {
    const { editor, view } = mount({ prompt: "<b>&</b>" });
    expect(editor.querySelector("b")).toBeNull();
    expect(editor.textContent).toBe("<b>&</b>");
    expect(view.container.textContent).not.toContain(PROMPT_PLACEHOLDER);
    act(() => useAppStore.getState().setPrompt(""));
    expect(editor.innerHTML).toBe("");
    expect(view.container.textContent).toContain(PROMPT_PLACEHOLDER);
  });

  it("gives a trailing line break a line of its own that the caret can stand on, passed over when read back", () => {
    const { editor } = mount({ prompt: "a\n" });
    expect(Array.from(editor.childNodes, (node) => node.nodeName)).toEqual(["#text", "BR"]);
    expect(readEditorPrompt(editor)).toBe("a\n");
    act(() => setCaretOffset(editor, 2));
    expect(caretPoint()).toEqual({ node: editor.firstChild, offset: 2 });
    expect(getCaretOffset(editor)).toBe(2);
    act(() => typeAtCaret(editor, "b"));
    expect(prompt()).toBe("a\nb");
    act(() => useAppStore.getState().setPrompt("a\nb\nc"));
    expect(editor.querySelector("br")).toBeNull();
  });

  it("keeps its own content while typing and redraws on a change from outside", () => {
    const { editor } = mount({ prompt: "ab", count: 1 });
    const text = editor.firstChild as Text;
    placeCaret(text, 2);
    act(() => typeAtCaret(editor, "c"));
    expect(prompt()).toBe("abc");
    expect(editor.firstChild).toBe(text);
    act(() => useAppStore.getState().setPrompt(`z${mentionToken(0)}`));
    expect(chips(editor)).toHaveLength(1);
    expect(editor.firstChild).not.toBe(text);
  });

  it("an input that reads back unchanged does not swallow the next outside change", () => {
    const { editor } = mount({ prompt: "ab" });
    act(() => {
      editor.dispatchEvent(new InputEvent("input", { bubbles: true }));
    });
    act(() => useAppStore.getState().setPrompt("reused"));
    expect(editor.textContent).toBe("reused");
  });
});

describe("caret offsets around chips", () => {
  it.each([
    [0, 1],
    [1, 1],
    [2, 4],
    [3, 4],
  ])("a caret at %i inside the chip's text snaps to %i", (inside, expected) => {
    const { editor } = mount({ prompt: A_CHIP_B, count: 2 });
    placeCaret(chips(editor)[0].firstChild!, inside);
    expect(getCaretOffset(editor)).toBe(expected);
  });

  it("widens a selection boundary inside a chip to the whole chip", () => {
    const { editor } = mount({ prompt: A_CHIP_B, count: 2 });
    const chipText = chips(editor)[0].firstChild!;
    const b = editor.lastChild!;
    const a = editor.firstChild!;
    selectRange(chipText, 2, b, 1);
    expect(getSelectionOffsets(editor)).toEqual({ start: 1, end: 5 });
    selectRange(a, 0, chipText, 1);
    expect(getSelectionOffsets(editor)).toEqual({ start: 0, end: 4 });
  });

  it("offsets outside the editor and without a selection", () => {
    const { editor } = mount({ prompt: A_CHIP_B, count: 2 });
    const outside = document.createElement("p");
    outside.textContent = "zz";
    document.body.appendChild(outside);
    placeCaret(outside.firstChild!, 1);
    expect(getCaretOffset(editor)).toBe(5);
    document.getSelection()!.removeAllRanges();
    expect(getSelectionOffsets(editor)).toEqual({ start: 5, end: 5 });
    outside.remove();
  });

  it.each([
    [2, "before"],
    [3, "after"],
    [4, "after"],
  ])("setCaretOffset(%i) puts the caret %s the chip", (offset, side) => {
    const { editor } = mount({ prompt: A_CHIP_B, count: 2 });
    setCaretOffset(editor, offset);
    const point = caretPoint()!;
    expect(point.node).toBe(editor);
    expect(point.offset).toBe(side === "before" ? 1 : 2);
  });

  it("setCaretOffset beyond the end goes to the end of the last text", () => {
    const { editor } = mount({ prompt: A_CHIP_B, count: 2 });
    setCaretOffset(editor, 99);
    expect(caretPoint()).toEqual({ node: editor.lastChild, offset: 1 });
  });

  it("highlights exactly the chips a selection touches", () => {
    const { editor } = mount({ prompt: `${mentionToken(0)}x${mentionToken(1)}`, count: 2 });
    const [first, second] = chips(editor);
    selectRange(editor, 0, editor.childNodes[1], 1);
    expect(first.classList.contains("selected")).toBe(true);
    expect(second.classList.contains("selected")).toBe(false);
    placeCaret(editor.childNodes[1], 0);
    expect(first.classList.contains("selected")).toBe(false);
  });
});

function caretAtEnd(editor: HTMLElement) {
  act(() => setCaretOffset(editor, editor.textContent!.length));
  act(() => {
    document.dispatchEvent(new Event("selectionchange"));
  });
}

describe("mention picker", () => {
  it.each([
    ["@1", 12, ["@图1", "@图10", "@图11", "@图12"]],
    ["@图", 12, Array.from({ length: 12 }, (_, i) => `@图${i + 1}`)],
    ["@ ", 12, []],
    ["@a", 12, []],
    ["@", 0, []],
  ])("after %j with %i images lists %j", (typed, count, expected) => {
    const { editor } = mount({ prompt: typed, count });
    caretAtEnd(editor);
    expect(pickerEntries()).toEqual(expected);
  });

  it("stays closed with the caret directly after a chip", () => {
    const { editor } = mount({ prompt: `@${mentionToken(1)}`, count: 2 });
    caretAtEnd(editor);
    expect(pickerEntries()).toEqual([]);
  });

  it.each(["Enter", "Tab"])("%s replaces the query by the highlighted image's chip", (key) => {
    vi.useFakeTimers();
    const { editor } = mount({ prompt: "hi @1", count: 12 });
    caretAtEnd(editor);
    act(() => {
      pressKey(editor, "ArrowDown");
    });
    expect(document.querySelector("[aria-selected=true]")!.textContent).toBe("@图10");
    act(() => {
      pressKey(editor, key);
    });
    expect(prompt()).toBe(`hi ${mentionToken(9)}`);
    act(() => vi.runAllTimers());
    expect(chips(editor).map((chip) => chip.textContent)).toEqual(["@图10"]);
    expect(caretPoint()).toEqual({ node: editor, offset: 2 });
    expect(pickerEntries()).toEqual([]);
  });

  it("ArrowUp on the first entry highlights the last; a mouse press chooses without losing focus", () => {
    const { editor } = mount({ prompt: "@", count: 3 });
    caretAtEnd(editor);
    act(() => {
      pressKey(editor, "ArrowUp");
    });
    expect(document.querySelector("[aria-selected=true]")!.textContent).toBe("@图3");
    const entry = document.querySelectorAll("[data-mention-picker] [role=option]")[1];
    let notPrevented = true;
    act(() => {
      notPrevented = entry.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    });
    expect(notPrevented).toBe(false);
    expect(prompt()).toBe(mentionToken(1));
  });

  it("Escape takes the focus from the editor and closes the list", () => {
    const { editor } = mount({ prompt: "@", count: 2 });
    editor.focus();
    caretAtEnd(editor);
    act(() => {
      pressKey(editor, "Escape");
    });
    expect(document.activeElement).not.toBe(editor);
    expect(pickerEntries()).toEqual([]);
  });
});

describe("Enter", () => {
  it.each([
    [true, {}, "submit"],
    [true, { shift: true }, "break"],
    [true, { ctrl: true }, "nothing"],
    [true, { meta: true }, "nothing"],
    [false, {}, "break"],
    [false, { shift: true }, "break"],
    [false, { ctrl: true }, "submit"],
    [false, { meta: true, shift: true }, "submit"],
  ])("with enterSubmit %s and %j does %s", (enterSubmit, modifiers, effect) => {
    vi.useFakeTimers();
    const { editor, onSubmit } = mount({ prompt: "ab", enterSubmit });
    placeCaret(editor.firstChild!, 1);
    let notPrevented = true;
    act(() => {
      notPrevented = pressKey(editor, "Enter", modifiers);
    });
    expect(notPrevented).toBe(false);
    expect(onSubmit).toHaveBeenCalledTimes(effect === "submit" ? 1 : 0);
    expect(prompt()).toBe(effect === "break" ? "a\nb" : "ab");
    if (effect === "break") {
      act(() => vi.runAllTimers());
      expect(getCaretOffset(editor)).toBe(2);
    }
  });

  it("does not submit while the submit condition does not hold", () => {
    const { editor, onSubmit } = mount({ prompt: "  ", enterSubmit: true, canSubmit: false });
    act(() => {
      pressKey(editor, "Enter");
    });
    expect(onSubmit).not.toHaveBeenCalled();
    expect(prompt()).toBe("  ");
  });

  it("inserts the line break before a chip directly after the caret", () => {
    const { editor } = mount({ prompt: A_CHIP_B, count: 2 });
    placeCaret(editor.firstChild!, 1);
    act(() => {
      pressKey(editor, "Enter");
    });
    expect(prompt()).toBe(`a\n${mentionToken(0)}b`);
    expect(chips(editor)).toHaveLength(1);
  });
});

describe("keys an input method takes while composing", () => {
  // How the web view marks such a key: the composing flag, or the key code 229 (which WebKitGTK also gives
  // the key that ends the composition, with the flag already cleared).
  const composing = [
    ["isComposing", { isComposing: true }],
    ["key code 229", { keyCode: 229 }],
  ] as const;
  const compose = (editor: Element, key: string, marker: object, init: object = {}) =>
    fireEvent.keyDown(editor, { key, ...marker, ...init });

  describe.each(composing)("marked by %s", (_name, marker) => {
    it.each([
      [true, "Enter", {}],
      [true, "Enter", { shiftKey: true }],
      [false, "Enter", {}],
      [false, "Enter", { ctrlKey: true }],
    ])("with enterSubmit %s, %s %j neither submits nor breaks the line", (enterSubmit, key, init) => {
      vi.useFakeTimers();
      const { editor, onSubmit } = mount({ prompt: "ab", enterSubmit });
      placeCaret(editor.firstChild!, 2);
      let notPrevented = false;
      act(() => {
        notPrevented = compose(editor, key, marker, init);
      });
      act(() => vi.runAllTimers());
      expect(notPrevented).toBe(true);
      expect(onSubmit).not.toHaveBeenCalled();
      expect(prompt()).toBe("ab");
    });

    it("leaves the mention picker alone", () => {
      vi.useFakeTimers();
      const { editor } = mount({ prompt: "hi @", count: 3 });
      editor.focus();
      caretAtEnd(editor);
      for (const key of ["ArrowDown", "ArrowUp", "Tab", "Enter", "Escape"]) {
        let notPrevented = false;
        act(() => {
          notPrevented = compose(editor, key, marker);
        });
        act(() => vi.runAllTimers());
        expect(notPrevented).toBe(true);
      }
      expect(prompt()).toBe("hi @");
      expect(document.querySelector("[aria-selected=true]")!.textContent).toBe("@图1");
      expect(document.activeElement).toBe(editor);
    });
  });
});

describe("an input method composing after a final chip", () => {
  // The web view's steps, as WebKitGTK takes them with a pinyin input method: the composed text goes in after
  // the chip (the chip's room goes with it); committing a candidate first removes the composed text, then puts
  // the candidate in its place; all of it inside the composition, which ends last.
  const composingInput = (editor: Element, inputType: string, data: string | null) =>
    act(() => {
      editor.dispatchEvent(new InputEvent("input", { bubbles: true, isComposing: true, inputType, data }));
    });
  const nodeNames = (editor: Element) => Array.from(editor.childNodes, (node) => node.nodeName);

  function startComposing(editor: HTMLElement, text: string): Text {
    fireEvent.compositionStart(editor, { data: "" });
    editor.querySelector("br")?.remove();
    const composed = document.createTextNode(text);
    editor.appendChild(composed);
    placeCaret(composed, text.length);
    composingInput(editor, "insertCompositionText", text);
    return composed;
  }

  it("commits the candidate on the chip's line: no room is made in between", () => {
    const { editor } = mount({ prompt: `你好${mentionToken(0)}`, count: 1 });
    expect(nodeNames(editor)).toEqual(["#text", "SPAN", "BR"]);
    const composed = startComposing(editor, "shijie");
    composed.remove();
    composingInput(editor, "deleteCompositionText", null);
    expect(nodeNames(editor)).toEqual(["#text", "SPAN"]);
    const committed = document.createTextNode("世界");
    editor.appendChild(committed);
    placeCaret(committed, 2);
    composingInput(editor, "insertFromComposition", "世界");
    fireEvent.compositionEnd(editor, { data: "世界" });
    expect(nodeNames(editor)).toEqual(["#text", "SPAN", "#text"]);
    expect(prompt()).toBe(`你好${mentionToken(0)}世界`);
  });

  it("makes the room after the chip once a composition ends without text", () => {
    const { editor } = mount({ prompt: `你好${mentionToken(0)}`, count: 1 });
    const composed = startComposing(editor, "shi");
    expect(prompt()).toBe(`你好${mentionToken(0)}shi`);
    composed.remove();
    composingInput(editor, "deleteCompositionText", null);
    expect(editor.querySelector("br")).toBeNull();
    fireEvent.compositionEnd(editor, { data: "" });
    expect(nodeNames(editor)).toEqual(["#text", "SPAN", "BR"]);
    expect(prompt()).toBe(`你好${mentionToken(0)}`);
  });
});

describe("copy and paste", () => {
  it("pastes plain text with CR LF and lone CR as line feeds", () => {
    const { editor } = mount({ prompt: "ab" });
    placeCaret(editor.firstChild!, 1);
    let notPrevented = true;
    act(() => {
      notPrevented = pasteInto(editor, "x\r\ny\rz");
    });
    expect(notPrevented).toBe(false);
    expect(prompt()).toBe("ax\ny\nzb");
  });

  it("leaves a paste that carries an image to the page, inserting no text", () => {
    const { editor } = mount({ prompt: "ab" });
    placeCaret(editor.firstChild!, 1);
    const image = new File(["x"], "a.png", { type: "image/png" });
    act(() => {
      pasteInto(editor, "caption", [{ type: "image/png", file: image }]);
    });
    expect(prompt()).toBe("ab");
  });

  it("pastes an HTML-only clipboard as its plain text with its line breaks, never as markup", () => {
    const { editor } = mount({ prompt: "ab" });
    placeCaret(editor.firstChild!, 1);
    const html =
      '<b>粗体</b> text<table><tr><td>A1</td><td>B1</td></tr></table><img src="http://127.0.0.1:9/x.png"><p style="color:red">big</p>';
    const clipboardData = {
      getData: (type: string) => (type === "text/html" ? html : ""),
      items: [{ kind: "string", type: "text/html", getAsFile: () => null }],
      types: ["text/html"],
    };
    let notPrevented = true;
    act(() => {
      notPrevented = fireEvent.paste(editor, { clipboardData });
    });
    expect(notPrevented).toBe(false);
    expect(prompt()).toBe("a粗体 text\nA1\tB1\nbigb");
    expect(editor.querySelector("img, b, table, [style]")).toBeNull();
  });

  it("prevents a paste that offers no text and no image, inserting nothing", () => {
    const { editor } = mount({ prompt: "ab" });
    placeCaret(editor.firstChild!, 1);
    let notPrevented = true;
    act(() => {
      notPrevented = pasteInto(editor, "");
    });
    expect(notPrevented).toBe(false);
    expect(prompt()).toBe("ab");
  });

  it("copies a chip with the blanks around it as its plain text, trimmed", () => {
    const { editor } = mount({ prompt: ` ${mentionToken(0)} x`, count: 1 });
    selectRange(editor.firstChild!, 0, editor.childNodes[2], 1);
    expect(copyFrom(editor)).toEqual({ text: "@图1", defaultPrevented: true });
  });

  it("copies a letter and a chip without markers", () => {
    const { editor } = mount({ prompt: A_CHIP_B, count: 2 });
    selectRange(editor.firstChild!, 0, editor, 2);
    expect(copyFrom(editor)).toEqual({ text: "a@图1", defaultPrevented: true });
  });

  it("leaves a collapsed copy to the web view", () => {
    const { editor } = mount({ prompt: "ab" });
    placeCaret(editor.firstChild!, 1);
    expect(copyFrom(editor)).toEqual({ text: null, defaultPrevented: false });
  });
});

describe("clicks and mentions from outside", () => {
  it("a click on a chip selects the whole chip", () => {
    const { editor } = mount({ prompt: A_CHIP_B, count: 2 });
    const [chip] = chips(editor);
    act(() => {
      chip.click();
    });
    expect(getSelectionOffsets(editor)).toEqual({ start: 1, end: 4 });
    expect(chip.classList.contains("selected")).toBe(true);
  });

  it("a chip that ends the prompt is followed by a place for the caret, kept after edits", () => {
    const { editor } = mount({ prompt: `a${mentionToken(0)}`, count: 1 });
    expect(editor.lastChild?.nodeName).toBe("BR");
    expect(readEditorPrompt(editor)).toBe(`a${mentionToken(0)}`);
    // The web view's editing took the line-break element away.
    editor.lastChild!.remove();
    fireEvent.input(editor);
    expect(editor.lastChild?.nodeName).toBe("BR");
    expect(prompt()).toBe(`a${mentionToken(0)}`);
  });

  it.each([
    ["its start", 0, 1],
    ["its end", 3, 4],
  ])("a caret the web view puts into a chip's text at %s moves beside the chip", (_name, at, offset) => {
    const { editor } = mount({ prompt: A_CHIP_B, count: 2 });
    const [chip] = chips(editor);
    placeCaret(chip.firstChild!, at);
    act(() => {
      document.dispatchEvent(new Event("selectionchange"));
    });
    const range = document.getSelection()!.getRangeAt(0);
    expect(chip.contains(range.startContainer)).toBe(false);
    expect(getCaretOffset(editor)).toBe(offset);
  });

  it("insertMentionAtCaret puts the chip at the caret without blanks", () => {
    vi.useFakeTimers();
    const { editor, handle } = mount({ prompt: "ab", count: 2 });
    placeCaret(editor.firstChild!, 1);
    act(() => handle.current!.insertMentionAtCaret(1));
    expect(prompt()).toBe(`a${mentionToken(1)}b`);
    act(() => vi.runAllTimers());
    expect(getCaretOffset(editor)).toBe(4);
  });
});

describe("height", () => {
  function measure(editor: HTMLElement, scrollHeight: number) {
    Object.defineProperty(editor, "scrollHeight", { configurable: true, get: () => scrollHeight });
    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
  }

  it.each([
    [800, 0, "42px", "hidden"],
    [800, 100, "100px", "hidden"],
    [800, 500, "180px", "auto"],
    [500, 500, "80px", "auto"],
  ])(
    "window %i px high, content %i px: height %s, overflow %s",
    (windowHeight, content, height, overflow) => {
      restoreHeight = setWindowHeight(windowHeight);
      const { editor } = mount({ prompt: "text" });
      measure(editor, content);
      expect(editor.style.height).toBe(height);
      expect(editor.style.overflowY).toBe(overflow);
      expect(editor.style.transition).toContain("height 150ms ease");
    },
  );
});
