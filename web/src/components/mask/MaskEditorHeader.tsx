import { CloseIcon, TrashIcon } from "../ui/icons";
import { MaskEditorTexts } from "./maskEditorSession";
import { MaskHelpButton } from "./MaskHelpButton";

export interface MaskEditorHeaderProps {
  saving: boolean;
  canSave: boolean;
  /** Whether the mask draft was made on this picture, so it can be removed. */
  canRemove: boolean;
  onCancel: () => void;
  onRemove: () => void;
  onSave: () => void;
}

/** The title bar: cancel, the title and its help, removing the mask draft, and saving. */
export function MaskEditorHeader({
  saving,
  canSave,
  canRemove,
  onCancel,
  onRemove,
  onSave,
}: MaskEditorHeaderProps) {
  return (
    <div className="flex items-center gap-2 border-b border-gray-200 bg-white px-3 py-2 dark:border-gray-800 dark:bg-gray-900">
      <button
        type="button"
        title="取消"
        aria-label="取消"
        disabled={saving}
        className="rounded-lg p-1.5 text-gray-500 hover:bg-gray-100 disabled:opacity-40 dark:hover:bg-gray-800"
        onClick={onCancel}
      >
        <CloseIcon className="h-5 w-5" />
      </button>
      <h2 id="mask-editor-title" className="text-base font-semibold text-gray-900 dark:text-gray-100">
        {MaskEditorTexts.title}
      </h2>
      <MaskHelpButton />
      <div className="ml-auto flex items-center gap-2">
        {canRemove && (
          <button
            type="button"
            className="inline-flex items-center gap-1 rounded-lg border border-red-200 px-3 py-1.5 text-sm text-red-600 hover:bg-red-50 dark:border-red-900 dark:text-red-400 dark:hover:bg-red-950"
            onClick={onRemove}
          >
            <TrashIcon className="h-4 w-4" />
            移除遮罩
          </button>
        )}
        <button
          type="button"
          disabled={!canSave}
          className="rounded-lg bg-blue-500 px-4 py-1.5 text-sm font-medium text-white hover:bg-blue-600 disabled:cursor-not-allowed disabled:opacity-50"
          onClick={onSave}
        >
          {saving ? "保存中..." : "保存"}
        </button>
      </div>
    </div>
  );
}
