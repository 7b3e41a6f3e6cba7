import { useRef, type MouseEvent, type ReactNode, type RefObject } from "react";
import { useEscapeClose } from "../../hooks/useEscapeClose";
import { LayerLevel, useModalFocus } from "../../hooks/useModalFocus";
import { CloseIcon, CopyIcon } from "../ui/icons";

export interface DetailViewerLayerProps {
  heading: ReactNode;
  /** The panel, an allowed scroll area of the detail view's scroll lock. */
  panelRef: RefObject<HTMLDivElement | null>;
  onCopyAll: () => void;
  onClose: () => void;
  /** A press inside the panel (the response viewer clears the text selection with it). */
  onPanelMouseDown?: (event: MouseEvent<HTMLDivElement>) => void;
  children: ReactNode;
  "data-testid"?: string;
}

/**
 * A secondary viewer of the task detail view, above it: a dimmed backdrop and a panel with a heading, a
 * "全部复制" button and a close button. Only a click that both began and ended on the backdrop closes it, so
 * a text selection dragged out of the panel does not. Its clicks never reach the detail view, and Escape,
 * while it is open, closes only this layer.
 */
export function DetailViewerLayer({
  heading,
  panelRef,
  onCopyAll,
  onClose,
  onPanelMouseDown,
  children,
  ...rest
}: DetailViewerLayerProps) {
  const pressedOnBackdrop = useRef(false);
  useEscapeClose(true, onClose);
  useModalFocus(panelRef, { level: LayerLevel.detailViewer });
  return (
    <div
      data-no-drag-select
      data-testid={rest["data-testid"]}
      className="animate-overlay-in fixed inset-0 z-[60] flex items-center justify-center bg-black/50 p-4"
      onMouseDown={(event) => {
        pressedOnBackdrop.current = event.target === event.currentTarget;
      }}
      onClick={(event) => {
        event.stopPropagation();
        const closes = pressedOnBackdrop.current && event.target === event.currentTarget;
        pressedOnBackdrop.current = false;
        if (closes) onClose();
      }}
    >
      <div
        ref={panelRef}
        role="dialog"
        aria-modal="true"
        tabIndex={-1}
        className="flex max-h-[85vh] w-full max-w-3xl flex-col overflow-hidden rounded-2xl outline-none bg-white shadow-2xl dark:bg-gray-900"
        onMouseDown={onPanelMouseDown}
      >
        <div className="flex items-center gap-2 border-b border-gray-200 px-4 py-3 dark:border-gray-800">
          <h3 className="min-w-0 flex-1 truncate text-sm font-semibold text-gray-900 dark:text-gray-100">
            {heading}
          </h3>
          <button
            type="button"
            className="inline-flex items-center gap-1 rounded-lg border border-gray-200 px-2.5 py-1 text-xs text-gray-700 hover:bg-gray-50 dark:border-gray-700 dark:text-gray-200 dark:hover:bg-gray-800"
            onClick={onCopyAll}
          >
            <CopyIcon className="h-3.5 w-3.5" />
            全部复制
          </button>
          <button
            type="button"
            aria-label="关闭"
            className="rounded-lg p-1.5 text-gray-500 hover:bg-gray-100 dark:hover:bg-gray-800"
            onClick={onClose}
          >
            <CloseIcon className="h-4 w-4" />
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto p-4">{children}</div>
      </div>
    </div>
  );
}
