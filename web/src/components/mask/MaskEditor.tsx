import { useCallback, useRef } from "react";
import { LayerLevel, useModalFocus } from "../../hooks/useModalFocus";
import { viewDiffersFromPlain } from "../../lib/maskEditorModel";
import { BrushCursor } from "./BrushCursor";
import { BrushSizePopover } from "./BrushSizePopover";
import { MaskCanvasStage } from "./MaskCanvasStage";
import { MaskEditorHeader } from "./MaskEditorHeader";
import { MaskEditorSession } from "./maskEditorSession";
import { MaskToolbar } from "./MaskToolbar";
import { TOOLBAR_ROOM_NARROW_PX, TOOLBAR_ROOM_WIDE_PX, useMaskEditor } from "./useMaskEditor";

/** The full-screen editor of the edit mask of the reference image named by `maskEditorImageId`. */
export function MaskEditor() {
  const stageRef = useRef<HTMLDivElement>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const pictureRef = useRef<HTMLCanvasElement>(null);
  const tintRef = useRef<HTMLCanvasElement>(null);
  const maskRef = useRef<HTMLCanvasElement>(null);
  const sizeButtonRef = useRef<HTMLButtonElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const editor = useMaskEditor({
    stage: stageRef,
    box: boxRef,
    picture: pictureRef,
    tint: tintRef,
    mask: maskRef,
  });
  const { setPopoverOpen } = editor;
  const closePopover = useCallback(() => setPopoverOpen(false), [setPopoverOpen]);
  useModalFocus(rootRef, { open: editor.open, level: LayerLevel.maskEditor });

  if (!editor.open) return null;

  // With Alt held the pointer is a hand; over the picture the brush cursor stands in for it.
  const cursor = editor.altHeld
    ? editor.altPanning
      ? "grabbing"
      : "grab"
    : editor.hoverPoint
      ? "none"
      : "crosshair";
  const { painter, session } = editor;

  return (
    <div
      ref={rootRef}
      role="dialog"
      aria-modal="true"
      aria-labelledby="mask-editor-title"
      tabIndex={-1}
      data-no-drag-select
      data-testid="mask-editor"
      className="animate-modal-in fixed inset-0 z-[80] flex flex-col outline-none bg-gray-50 dark:bg-gray-950"
    >
      <MaskEditorHeader
        saving={editor.saving}
        canSave={editor.toolsEnabled}
        canRemove={editor.maskDraft !== null && editor.maskDraft.targetImageId === editor.imageId}
        onCancel={editor.close}
        onRemove={MaskEditorSession.removeMask}
        onSave={() => void session.save()}
      />
      <MaskCanvasStage
        stageRef={stageRef}
        boxRef={boxRef}
        pictureRef={pictureRef}
        tintRef={tintRef}
        maskRef={maskRef}
        view={editor.view}
        box={editor.box}
        toolbarRoom={editor.narrowToolbar ? TOOLBAR_ROOM_NARROW_PX : TOOLBAR_ROOM_WIDE_PX}
        cursor={cursor}
        veiled={editor.loading || !editor.working}
        pointers={editor.pointers}
        brushCursor={
          <BrushCursor
            hoverPoint={editor.hoverPoint}
            atCentre={editor.popoverOpen}
            hidden={editor.altHeld || !editor.ready}
            radius={editor.cursorRadius}
            stageSize={editor.stageSize}
            stageRef={stageRef}
            boxRef={boxRef}
          />
        }
        toolbar={
          <MaskToolbar
            enabled={editor.toolsEnabled}
            tool={editor.tool}
            brushSize={editor.brushSize}
            sizeButtonRef={sizeButtonRef}
            popoverOpen={editor.popoverOpen}
            canUndo={editor.canUndo}
            canRedo={editor.canRedo}
            canResetView={viewDiffersFromPlain(editor.view)}
            onTool={(tool) => painter.setTool(tool)}
            onToggleSize={() => setPopoverOpen((shown) => !shown)}
            onUndo={() => painter.undo()}
            onRedo={() => painter.redo()}
            onResetView={editor.resetView}
            onClear={() => painter.clear()}
          />
        }
      />
      {editor.popoverOpen && (
        <BrushSizePopover
          brushSize={editor.brushSize}
          enabled={editor.toolsEnabled}
          anchorRef={sizeButtonRef}
          onSize={(size) => painter.setBrushSize(size)}
          onClose={closePopover}
        />
      )}
    </div>
  );
}
