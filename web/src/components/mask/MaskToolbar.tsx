import type { RefObject } from "react";
import { BrushIcon, EraserIcon, RedoIcon, ResetViewIcon, TrashIcon, UndoIcon } from "../ui/icons";
import type { MaskTool } from "./maskPainter";

export interface MaskToolbarProps {
  enabled: boolean;
  tool: MaskTool;
  brushSize: number;
  sizeButtonRef: RefObject<HTMLButtonElement | null>;
  popoverOpen: boolean;
  canUndo: boolean;
  canRedo: boolean;
  canResetView: boolean;
  onTool: (tool: MaskTool) => void;
  onToggleSize: () => void;
  onUndo: () => void;
  onRedo: () => void;
  onResetView: () => void;
  onClear: () => void;
}

function toolButton(active: boolean): string {
  return `inline-flex h-10 min-w-10 items-center justify-center rounded-xl px-2 text-sm transition-colors disabled:cursor-not-allowed disabled:opacity-40 ${
    active
      ? "bg-blue-500 text-white"
      : "text-gray-700 hover:bg-gray-100 dark:text-gray-200 dark:hover:bg-gray-800"
  }`;
}

/** The tools under the picture: brush, eraser, brush size, undo, redo, reset view and clear. */
export function MaskToolbar({
  enabled,
  tool,
  brushSize,
  sizeButtonRef,
  popoverOpen,
  canUndo,
  canRedo,
  canResetView,
  onTool,
  onToggleSize,
  onUndo,
  onRedo,
  onResetView,
  onClear,
}: MaskToolbarProps) {
  return (
    <div className="absolute bottom-4 left-1/2 flex -translate-x-1/2 items-center gap-1 rounded-2xl border border-gray-200 bg-white/95 p-1.5 shadow-lg backdrop-blur dark:border-gray-800 dark:bg-gray-900/95">
      <button
        type="button"
        title="画笔"
        aria-pressed={tool === "brush"}
        disabled={!enabled}
        className={toolButton(tool === "brush")}
        onClick={() => onTool("brush")}
      >
        <BrushIcon className="h-5 w-5" />
      </button>
      <button
        type="button"
        title="橡皮"
        aria-pressed={tool === "eraser"}
        disabled={!enabled}
        className={toolButton(tool === "eraser")}
        onClick={() => onTool("eraser")}
      >
        <EraserIcon className="h-5 w-5" />
      </button>
      <button
        ref={sizeButtonRef}
        type="button"
        title="调节笔刷大小"
        disabled={!enabled}
        className={`${toolButton(popoverOpen)} font-mono`}
        onClick={onToggleSize}
      >
        {brushSize}
      </button>
      <button type="button" title="撤销" disabled={!canUndo} className={toolButton(false)} onClick={onUndo}>
        <UndoIcon className="h-5 w-5" />
      </button>
      <button type="button" title="重做" disabled={!canRedo} className={toolButton(false)} onClick={onRedo}>
        <RedoIcon className="h-5 w-5" />
      </button>
      <span className="mx-1 h-6 w-px bg-gray-200 dark:bg-gray-700" aria-hidden="true" />
      <button
        type="button"
        title="重置视图"
        disabled={!enabled || !canResetView}
        className={toolButton(false)}
        onClick={onResetView}
      >
        <ResetViewIcon className="h-5 w-5" />
      </button>
      <button
        type="button"
        title="清空遮罩"
        disabled={!enabled}
        className={toolButton(false)}
        onClick={onClear}
      >
        <TrashIcon className="h-5 w-5" />
      </button>
    </div>
  );
}
