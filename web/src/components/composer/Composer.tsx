import { useMemo, useRef, useState } from "react";
import { submitTask } from "../../engine/taskEngine";
import { useMaskPreview } from "../../hooks/useMaskPreview";
import { usePageImageIntake } from "../../hooks/usePageImageIntake";
import { deriveComposer } from "../../lib/composerModel";
import { maxImagesPerRequest } from "../../lib/sizeRules";
import { useAppStore } from "../../store/appStore";
import { BatchActionBar } from "../history/BatchActionBar";
import { ComposerOptions } from "./ComposerOptions";
import { DropOverlay } from "./DropOverlay";
import { PromptEditor, type PromptEditorHandle } from "./PromptEditor";
import { ReferenceStrip, type ReferenceStripHandle } from "./ReferenceStrip";
import { DeferredSizePickerDialog } from "../../shell/deferredViews";
import { SubmitBar } from "./SubmitBar";
import { useCollapseHandle } from "./useCollapseHandle";
import { useComposerSubmit } from "./useComposerSubmit";
import { useNarrowLayout, useParamUpkeep } from "./useComposerUpkeep";
import { useCompressionField } from "./useCompressionField";
import { useCountField } from "./useCountField";

export { NARROW_WIDTH } from "./useComposerUpkeep";

/** The input bar at the bottom of the page: prompt, reference images, parameters and the submit button. */
export function Composer() {
  const prompt = useAppStore((state) => state.prompt);
  const inputImages = useAppStore((state) => state.inputImages);
  const maskDraft = useAppStore((state) => state.maskDraft);
  const params = useAppStore((state) => state.params);
  const settings = useAppStore((state) => state.settings);
  const reusedTaskApiProfileId = useAppStore((state) => state.reusedTaskApiProfileId);
  const tasks = useAppStore((state) => state.tasks);
  const setParams = useAppStore((state) => state.setParams);

  const count = inputImages.length;
  const derived = useMemo(
    () => deriveComposer({ settings, reusedTaskApiProfileId, tasks, prompt, referenceCount: count }),
    [settings, reusedTaskApiProfileId, tasks, prompt, count],
  );
  const { referenceLimit, configured, running, canSubmit, isGemini, isAdb, effectiveSettings } = derived;
  const countLimit = maxImagesPerRequest();
  const full = count >= referenceLimit;
  const hasMask = maskDraft !== null;
  const maskTarget = maskDraft
    ? inputImages.find((image) => image.id === maskDraft.targetImageId)
    : undefined;
  const maskPreviewUrl = useMaskPreview(maskDraft, maskTarget);
  const dropOverlayVisible = usePageImageIntake();

  const narrow = useNarrowLayout();
  useParamUpkeep(effectiveSettings, count, isAdb);
  const countField = useCountField(countLimit);
  const compressionField = useCompressionField();
  const { collapsed, handlers: handleHandlers } = useCollapseHandle();
  const submit = useComposerSubmit({
    configured,
    running,
    canSubmit,
    referenceCount: count,
    referenceLimit,
    hasMask,
  });
  // The size control that opened the size picker, while it is open.
  const [sizePickerOpener, setSizePickerOpener] = useState<HTMLElement | null>(null);

  const editor = useRef<PromptEditorHandle>(null);
  const strip = useRef<ReferenceStripHandle>(null);
  const stripGrid = useRef<HTMLDivElement>(null);

  const columns = narrow ? "grid-cols-2" : isGemini ? "grid-cols-4" : "grid-cols-6";
  const collapsedClass = narrow && collapsed ? " collapsed" : "";
  const summary = maskDraft ? `1 张遮罩主图 · ${count - 1} 张参考图` : `${count} 张参考图`;

  return (
    <>
      <div
        data-input-bar
        className="fixed inset-x-0 bottom-4 z-30 mx-auto w-full max-w-4xl px-3 sm:bottom-6 sm:px-4"
      >
        <div className="relative rounded-3xl border border-white/60 bg-white/80 p-3 shadow-xl composer-shadow backdrop-blur-xl sm:p-4 dark:border-gray-700/60 dark:bg-gray-900/80">
          <BatchActionBar />
          {narrow && (
            <div
              data-composer-handle
              role="button"
              aria-expanded={!collapsed}
              {...handleHandlers}
              className="-mt-1 mb-2 flex cursor-pointer justify-center py-1"
            >
              <span
                className="block h-1 rounded-full bg-gray-300 transition-all dark:bg-gray-600"
                style={{ width: collapsed ? 30 : 40 }}
              />
            </div>
          )}
          <div data-collapse-section className={`collapse-section${collapsedClass}`}>
            <div className="collapse-inner">
              <ReferenceStrip
                ref={strip}
                gridRef={stripGrid}
                references={inputImages}
                maskDraft={maskDraft}
                maskPreviewUrl={maskPreviewUrl}
                narrow={narrow}
                onMention={(index) => editor.current?.insertMentionAtCaret(index)}
              />
            </div>
          </div>
          {narrow && collapsed && count > 0 && (
            <div data-reference-summary className="mb-2 text-xs text-gray-500 dark:text-gray-400">
              {summary}
            </div>
          )}
          <PromptEditor
            ref={editor}
            canSubmit={canSubmit}
            onSubmit={() => void submitTask()}
            stripRef={stripGrid}
            hasMask={hasMask}
            maskPreviewUrl={maskPreviewUrl}
          />
          <div className={narrow ? "mt-3" : "mt-3 flex items-end gap-3"}>
            <div
              data-collapse-section
              className={`collapse-section${collapsedClass} ${narrow ? "" : "min-w-0 flex-1"}`}
            >
              <div className="collapse-inner">
                <div data-param-grid className={`grid gap-2 ${columns}`}>
                  <ComposerOptions
                    isGemini={isGemini}
                    isAdb={isAdb}
                    count={countField}
                    countLimit={countLimit}
                    compression={compressionField}
                    onOpenSizePicker={setSizePickerOpener}
                  />
                </div>
              </div>
            </div>
            <div className={`flex items-center gap-2 ${narrow ? "mt-2" : "shrink-0"}`}>
              <SubmitBar
                wide={!narrow}
                full={full}
                referenceLimit={referenceLimit}
                configured={configured}
                hasMask={hasMask}
                submit={submit}
                onAddReference={() => strip.current?.openFileChooser()}
              />
            </div>
          </div>
        </div>
      </div>
      {sizePickerOpener && (
        <DeferredSizePickerDialog.View
          currentSize={params.size}
          onSelect={(size) => setParams({ size })}
          onClose={() => setSizePickerOpener(null)}
          opener={sizePickerOpener}
        />
      )}
      <DropOverlay visible={dropOverlayVisible} full={full} referenceLimit={referenceLimit} />
    </>
  );
}
