import { useEffect, useState } from "react";
import { Composer } from "../components/composer/Composer";
import { ConfirmDialog } from "../components/ui/ConfirmDialog";
import { ImageContextMenu } from "../components/viewer/ImageContextMenu";
import { TaskFilterBar } from "../components/history/TaskFilterBar";
import { TaskGrid } from "../components/history/TaskGrid";
import { Toast } from "../components/ui/Toast";
import { useAppStore } from "../store/appStore";
import {
  DeferredLightbox,
  DeferredMaskEditor,
  DeferredOverlay,
  DeferredSettingsPanel,
  DeferredTaskDetailModal,
  usePreloadAfterFirstPaint,
} from "./deferredViews";
import { HeaderBar } from "./HeaderBar";
import { cleanedAddress, importUrlSettings } from "./importUrlSettings";
import { installImageDragGuard } from "./pageSetup";
import { startHydration } from "./startHydration";

let booted = false;

/** The page's start, once per page load even when strict mode runs effects twice. */
function bootOnce(): void {
  if (booted) return;
  booted = true;
  const store = useAppStore.getState();
  const imported = importUrlSettings(store.settings, new URLSearchParams(window.location.search));
  if (Object.keys(imported).length > 0) store.setSettings(imported);
  const cleaned = cleanedAddress(window.location);
  if (cleaned !== null) window.history.replaceState(window.history.state, "", cleaned);
  startHydration();
  installImageDragGuard();
}

/**
 * False for the page's first frame, true from the next one. The first frame holds the header alone, which
 * paints at once; the history and the composer, whose first render takes far longer, follow in the frame
 * after it.
 */
function useFirstFramePainted(): boolean {
  const [painted, setPainted] = useState(false);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setPainted(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, []);
  return painted;
}

/** The root of the page: header, the main area with the history, and every overlay. */
export function AppRoot() {
  useEffect(bootOnce, []);
  usePreloadAfterFirstPaint();
  const painted = useFirstFramePainted();
  const detailAsked = useAppStore((state) => state.detailTaskId !== null);
  const lightboxAsked = useAppStore((state) => state.lightboxImageId !== null);
  const settingsAsked = useAppStore((state) => state.showSettings);
  const maskAsked = useAppStore((state) => state.maskEditorImageId !== null);
  return (
    <>
      <HeaderBar />
      <main data-drag-select-surface className="min-h-[50vh] pb-48">
        <div className="safe-area-x mx-auto max-w-7xl">
          {painted && <TaskFilterBar />}
          {painted && <TaskGrid />}
        </div>
      </main>
      {painted && <Composer />}
      <DeferredOverlay asked={detailAsked}>
        <DeferredTaskDetailModal.View />
      </DeferredOverlay>
      <DeferredOverlay asked={lightboxAsked}>
        <DeferredLightbox.View />
      </DeferredOverlay>
      <DeferredOverlay asked={settingsAsked}>
        <DeferredSettingsPanel.View />
      </DeferredOverlay>
      <ConfirmDialog />
      <Toast />
      <DeferredOverlay asked={maskAsked}>
        <DeferredMaskEditor.View />
      </DeferredOverlay>
      <ImageContextMenu />
    </>
  );
}
