import { ImageIcon, NoEntryIcon } from "../ui/icons";

export interface DropOverlayProps {
  visible: boolean;
  /** The strip is full: the drop would add nothing. */
  full: boolean;
  referenceLimit: number;
}

/** The full-window layer shown while files are dragged over the page, saying whether the drop will be taken. */
export function DropOverlay({ visible, full, referenceLimit }: DropOverlayProps) {
  if (!visible) return null;
  return (
    <div
      data-drop-overlay
      data-no-drag-select
      className="pointer-events-none fixed inset-0 z-[100] flex items-center justify-center bg-white/70 backdrop-blur-sm dark:bg-gray-900/70"
    >
      <div className="flex flex-col items-center text-center">
        <div
          className={`mb-4 flex h-20 w-20 items-center justify-center rounded-full border-2 border-dashed ${
            full
              ? "border-red-400 bg-red-50 text-red-500 dark:bg-red-500/10"
              : "border-blue-400 bg-blue-50 text-blue-500 dark:bg-blue-500/10"
          }`}
        >
          {full ? <NoEntryIcon className="h-9 w-9" /> : <ImageIcon className="h-9 w-9" />}
        </div>
        {full ? (
          <>
            <div className="text-base font-semibold text-red-500">已达上限 {referenceLimit} 张</div>
            <div className="mt-1 text-sm text-gray-500 dark:text-gray-400">请先移除部分参考图后再添加</div>
          </>
        ) : (
          <>
            <div className="text-base font-semibold text-gray-800 dark:text-gray-100">释放以添加参考图</div>
            <div className="mt-1 text-sm text-gray-500 dark:text-gray-400">支持 JPG、PNG、WebP 等格式</div>
          </>
        )}
      </div>
    </div>
  );
}
