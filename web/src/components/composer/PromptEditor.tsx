import {
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type FormEvent,
  type KeyboardEvent,
  type MouseEvent,
  type Ref,
  type RefObject,
} from "react";
import {
  getCaretOffset,
  getSelectionOffsets,
  keepRoomAfterLastChip,
  moveCaretOutOfChip,
  readEditorPrompt,
  setCaretOffset,
  updateChipHighlight,
  CHIP_CLASS,
} from "../../lib/caretUtils";
import {
  findMentionQuery,
  insertMention,
  isInsideMention,
  mentionMatchesQuery,
  stripMentionMarkers,
  visibleToRawIndex,
} from "../../lib/mentions";
import { measureElement } from "../../lib/measureElement";
import { htmlToPlainText, plainLineBreaks } from "../../lib/pastedText";
import { promptMarkup } from "../../lib/promptMarkup";
import { useAppStore } from "../../store/appStore";
import { MentionPicker, type MentionEntry } from "./MentionPicker";

export const PROMPT_PLACEHOLDER = "描述你想生成的图片，可输入 @ 指定当前参考图...";
export const MIN_EDITOR_HEIGHT = 42;
const MIN_HEIGHT_LIMIT = 80;
const RESERVED_BELOW_STRIP = 140;
const HEIGHT_TRANSITION = "height 150ms ease, border-color 200ms, box-shadow 200ms";
const COPIED_CHIP = /^\s*@图\d+\s*$/;
/** The key code the web view gives a key press that an input method has taken. */
const IME_PROCESS_KEY_CODE = 229;

/** What the composer and the reference strip may ask of the editor. */
export interface PromptEditorHandle {
  insertMentionAtCaret: (imageIndex: number) => void;
}

export interface PromptEditorProps {
  /** The composer's submit condition; Enter submits only while it holds. */
  canSubmit: boolean;
  onSubmit: () => void;
  /** The reference strip's element, whose height the editor leaves room for. */
  stripRef: RefObject<HTMLElement | null>;
  /** Whether a mask draft exists and its preview: the strip's look, and so the editor's room, follow them. */
  hasMask: boolean;
  maskPreviewUrl: string;
  ref?: Ref<PromptEditorHandle>;
}

/** The maximum editor height for the window's height and the strip's height. */
export function editorHeightLimit(windowHeight: number, stripHeight: number): number {
  return Math.max(windowHeight * 0.4 - (stripHeight + RESERVED_BELOW_STRIP), MIN_HEIGHT_LIMIT);
}

/** The composer's prompt field: text with atomic mention chips, the mention picker, plain-text copy and paste. */
export function PromptEditor({
  canSubmit,
  onSubmit,
  stripRef,
  hasMask,
  maskPreviewUrl,
  ref,
}: PromptEditorProps) {
  const prompt = useAppStore((state) => state.prompt);
  const inputImages = useAppStore((state) => state.inputImages);
  const enterSubmit = useAppStore((state) => state.settings.enterSubmit);
  const setPrompt = useAppStore((state) => state.setPrompt);

  const editorRef = useRef<HTMLDivElement>(null);
  const [caretOffset, setCaretOffsetState] = useState(0);
  const [pickerLeft, setPickerLeft] = useState(0);
  const [activeIndex, setActiveIndex] = useState(0);
  const [pickerDismissed, setPickerDismissed] = useState(false);
  // Set by the editor's own input to the prompt it wrote, so that the store update it causes does not redraw
  // the editor (which would disturb the caret and any input-method composition).
  const skipNextRender = useRef<string | null>(null);
  // While an input method composes, the web view owns the editor's nodes around the composed text: the editor
  // reads them but changes none of them (room after a final chip, the caret's place, chip marks) until it ends.
  const composing = useRef(false);
  const lastHeight = useRef(MIN_EDITOR_HEIGHT);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const later = useCallback((run: () => void) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      run();
    }, 0);
    timers.current.add(timer);
  }, []);
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  // The store's prompt drawn into the editor, unless the change came from the editor's own input.
  useLayoutEffect(() => {
    const root = editorRef.current;
    if (!root) return;
    const written = skipNextRender.current;
    skipNextRender.current = null;
    if (written !== null && written === prompt) return;
    const markup = promptMarkup(prompt, inputImages);
    if (root.innerHTML !== markup) root.innerHTML = markup;
  }, [prompt, inputImages]);

  const resizeEditor = useCallback(() => {
    const root = editorRef.current;
    if (!root) return;
    const stripHeight = measureElement(stripRef.current)?.height ?? 0;
    const limit = editorHeightLimit(window.innerHeight, stripHeight);
    root.style.transition = "none";
    root.style.height = "0px";
    root.style.overflowY = "hidden";
    const wanted = Math.max(root.scrollHeight, MIN_EDITOR_HEIGHT);
    const height = wanted > limit ? limit : wanted;
    root.style.height = `${lastHeight.current}px`;
    void root.offsetHeight;
    root.style.transition = HEIGHT_TRANSITION;
    root.style.height = `${height}px`;
    root.style.overflowY = wanted > limit ? "auto" : "hidden";
    lastHeight.current = height;
  }, [stripRef]);

  useLayoutEffect(resizeEditor, [
    resizeEditor,
    prompt,
    inputImages,
    inputImages.length,
    hasMask,
    maskPreviewUrl,
  ]);
  useEffect(() => {
    window.addEventListener("resize", resizeEditor);
    return () => window.removeEventListener("resize", resizeEditor);
  }, [resizeEditor]);

  // Selection changes anywhere: chips follow the selection, and the picker follows a caret in the editor.
  useEffect(() => {
    const onSelectionChange = () => {
      const root = editorRef.current;
      const selection = document.getSelection();
      if (!root || !selection || selection.rangeCount === 0) return;
      let range: Range;
      let inside: boolean;
      try {
        range = selection.getRangeAt(0);
        inside = range.intersectsNode(root);
      } catch {
        return;
      }
      if (!inside) {
        updateChipHighlight(root);
        return;
      }
      // The selection change that follows reads the moved caret.
      if (!composing.current && moveCaretOutOfChip(root)) return;
      setCaretOffsetState(getSelectionOffsets(root).start);
      updateChipHighlight(root);
      const rect = typeof range.getBoundingClientRect === "function" ? range.getBoundingClientRect() : null;
      if (rect && (rect.width !== 0 || rect.height !== 0)) {
        setPickerLeft(rect.left - (measureElement(root)?.left ?? 0));
      }
    };
    document.addEventListener("selectionchange", onSelectionChange);
    return () => document.removeEventListener("selectionchange", onSelectionChange);
  }, []);

  const focusAt = useCallback(
    (offset: number) => {
      later(() => {
        const root = editorRef.current;
        if (!root) return;
        root.focus();
        setCaretOffset(root, offset);
      });
    },
    [later],
  );

  const currentCaret = () => {
    const root = editorRef.current;
    return root ? getCaretOffset(root) : useAppStore.getState().prompt.length;
  };

  const insertMentionAt = (start: number, end: number, imageIndex: number) => {
    const current = useAppStore.getState().prompt;
    const inserted = insertMention(current, start, end, imageIndex);
    skipNextRender.current = null;
    setPrompt(inserted.prompt);
    focusAt(inserted.cursor);
  };

  const chooseMention = (imageIndex: number) => {
    const caret = currentCaret();
    const current = useAppStore.getState();
    const query = findMentionQuery(stripMentionMarkers(current.prompt), caret, current.inputImages);
    setPickerDismissed(true);
    setActiveIndex(0);
    if (!query) return;
    insertMentionAt(query.start, caret, imageIndex);
  };

  const insertTextAtSelection = (text: string) => {
    const root = editorRef.current;
    const current = useAppStore.getState().prompt;
    const { start, end } = root ? getSelectionOffsets(root) : { start: current.length, end: current.length };
    const next =
      current.slice(0, visibleToRawIndex(current, start)) +
      text +
      current.slice(visibleToRawIndex(current, end));
    skipNextRender.current = null;
    setPrompt(next);
    focusAt(start + text.length);
  };

  useImperativeHandle(ref, () => ({
    insertMentionAtCaret: (imageIndex: number) => {
      const caret = currentCaret();
      insertMentionAt(caret, caret, imageIndex);
    },
  }));

  // The mention picker, recomputed on every render.
  const visibleText = stripMentionMarkers(prompt);
  const query = isInsideMention(prompt, caretOffset)
    ? null
    : findMentionQuery(visibleText, caretOffset, inputImages);
  const entries: MentionEntry[] = query
    ? inputImages
        .map((image, index) => ({ image, index }))
        .filter((entry) => mentionMatchesQuery(query.query, entry.index))
    : [];
  const pickerShown = !pickerDismissed && entries.length > 0;

  /** Reads the editor back into the store after the web view changed it. */
  const readBack = (root: HTMLDivElement) => {
    const next = readEditorPrompt(root);
    // Skip the redraw only when a store change follows: an input that reads back unchanged must not
    // swallow the next change from outside.
    skipNextRender.current = next !== useAppStore.getState().prompt ? next : null;
    setCaretOffsetState(getSelectionOffsets(root).start);
    if (!composing.current) updateChipHighlight(root);
    setPrompt(next);
    setActiveIndex(0);
    setPickerDismissed(false);
  };

  const onInput = (event: FormEvent<HTMLDivElement>) => {
    const root = editorRef.current;
    if (!root) return;
    // A committed candidate arrives as the composed text removed and the candidate put in its place: the
    // editor, in between, must not mistake the chip before it for the last node and put room after it.
    if ((event.nativeEvent as InputEvent).isComposing) composing.current = true;
    if (!composing.current) keepRoomAfterLastChip(root);
    readBack(root);
  };

  const onCompositionStart = () => {
    composing.current = true;
  };

  const onCompositionEnd = () => {
    composing.current = false;
    const root = editorRef.current;
    if (!root) return;
    keepRoomAfterLastChip(root);
    readBack(root);
  };

  const onSelect = () => {
    const root = editorRef.current;
    if (!root) return;
    setCaretOffsetState(getSelectionOffsets(root).start);
    updateChipHighlight(root);
    setActiveIndex(0);
    setPickerDismissed(false);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // A key that an input method takes while it composes belongs to the composition (Return there commits
    // the candidate, the arrows walk the candidate list): it never submits, breaks the line or moves the picker.
    if (event.nativeEvent.isComposing || event.keyCode === IME_PROCESS_KEY_CODE) return;
    if (pickerShown) {
      const key = event.key;
      if (
        key === "ArrowDown" ||
        key === "ArrowUp" ||
        key === "Tab" ||
        key === "Escape" ||
        (key === "Enter" && !event.shiftKey)
      ) {
        event.preventDefault();
        if (key === "ArrowDown") setActiveIndex((activeIndex + 1) % entries.length);
        else if (key === "ArrowUp") setActiveIndex((activeIndex - 1 + entries.length) % entries.length);
        else if (key === "Escape") {
          setActiveIndex(0);
          setPickerDismissed(true);
          editorRef.current?.blur();
        } else chooseMention((entries[activeIndex] ?? entries[0]).index);
        return;
      }
    }
    if (event.key !== "Enter") return;
    event.preventDefault();
    const command = event.ctrlKey || event.metaKey;
    const submitKey = enterSubmit ? !event.shiftKey && !command : command;
    const lineBreakKey = enterSubmit ? event.shiftKey : !command;
    if (submitKey) {
      if (canSubmit) onSubmit();
    } else if (lineBreakKey) {
      insertTextAtSelection("\n");
    }
  };

  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    const root = editorRef.current;
    if (!root) return;
    const chip = event.target instanceof Element ? event.target.closest(`.${CHIP_CLASS}`) : null;
    if (chip && root.contains(chip)) {
      const selection = document.getSelection();
      if (selection) {
        const range = document.createRange();
        range.selectNode(chip);
        selection.removeAllRanges();
        selection.addRange(range);
      }
    } else {
      moveCaretOutOfChip(root);
    }
    updateChipHighlight(root);
  };

  // A paste inserts plain text only: the web view's own paste would keep the formatting and load what
  // pasted markup refers to. Images on the clipboard are the page-wide paste handler's (they become
  // references, and no text goes in).
  const onPaste = (event: ClipboardEvent<HTMLDivElement>) => {
    const data = event.clipboardData;
    if (!data) return;
    const items = Array.from(data.items ?? []);
    if (items.some((item) => typeof item.type === "string" && item.type.startsWith("image/"))) return;
    event.preventDefault();
    const plain = data.getData("text/plain");
    const html = plain === "" ? data.getData("text/html") : "";
    const text = plain !== "" ? plainLineBreaks(plain) : html !== "" ? htmlToPlainText(html) : "";
    if (text !== "") insertTextAtSelection(text);
  };

  const onCopy = (event: ClipboardEvent<HTMLDivElement>) => {
    const root = editorRef.current;
    if (!root) return;
    const { start, end } = getSelectionOffsets(root);
    if (start === end) return;
    const current = useAppStore.getState().prompt;
    let text = stripMentionMarkers(
      current.slice(visibleToRawIndex(current, start), visibleToRawIndex(current, end)),
    );
    if (COPIED_CHIP.test(text)) text = text.trim();
    event.preventDefault();
    event.clipboardData.setData("text/plain", text);
  };

  return (
    <div className="relative">
      {pickerShown && (
        <MentionPicker
          entries={entries}
          activeIndex={activeIndex}
          left={pickerLeft}
          onHover={setActiveIndex}
          onChoose={chooseMention}
        />
      )}
      <div
        ref={editorRef}
        contentEditable
        suppressContentEditableWarning
        role="textbox"
        aria-multiline="true"
        data-prompt-editor
        onInput={onInput}
        onCompositionStart={onCompositionStart}
        onCompositionEnd={onCompositionEnd}
        onSelect={onSelect}
        onKeyDown={onKeyDown}
        onClick={onClick}
        onPaste={onPaste}
        onCopy={onCopy}
        style={{ height: MIN_EDITOR_HEIGHT }}
        className="block min-h-[42px] w-full overflow-y-hidden whitespace-pre-wrap break-words rounded-2xl border border-gray-200 bg-white/70 px-4 py-3 text-sm leading-relaxed text-gray-800 outline-none focus:border-blue-300 focus:shadow-[0_0_0_3px_rgba(59,130,246,0.12)] dark:border-gray-700 dark:bg-gray-900/60 dark:text-gray-100"
      />
      {prompt === "" && (
        <div className="pointer-events-none absolute left-4 top-3 text-sm leading-relaxed text-gray-400 dark:text-gray-500">
          {PROMPT_PLACEHOLDER}
        </div>
      )}
    </div>
  );
}
