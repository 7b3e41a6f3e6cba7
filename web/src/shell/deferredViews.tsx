// The views that are not on the first screen (task detail, lightbox, settings panel, mask editor, size
// picker) live in scripts of their own, so the page's first script is smaller and paints sooner. They
// are all fetched once the first screen has painted; a view asked for before that comes as soon as its
// script has arrived.

import {
  lazy,
  Suspense,
  useEffect,
  useState,
  useSyncExternalStore,
  type ComponentType,
  type ReactNode,
} from "react";
import type { SizePickerDialogProps } from "../components/composer/SizePickerDialog";

/** A view whose script is fetched on demand. */
export interface DeferredView<P extends object> {
  /** Renders the view: at once when its script is here, else as soon as it has arrived. */
  View: (props: P) => ReactNode;
  /** Fetches the script; settles when the view can render at once. */
  preload: () => Promise<void>;
}

function deferredView<P extends object>(load: () => Promise<ComponentType<P>>): DeferredView<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const fetchScript = () =>
    (loading ??= load().then((component) => {
      loaded = component;
      return component;
    }));
  const Lazy = lazy(() => fetchScript().then((component) => ({ default: component })));
  function View(props: P) {
    // One component type for the instance's life: a view mounted before its script came keeps its
    // state when the script arrives.
    const [Component] = useState<ComponentType<P>>(() => loaded ?? (Lazy as unknown as ComponentType<P>));
    return (
      <Suspense fallback={null}>
        <Component {...props} />
      </Suspense>
    );
  }
  return { View, preload: () => fetchScript().then(() => undefined) };
}

export const DeferredTaskDetailModal = deferredView(() =>
  import("../components/detail/TaskDetailModal").then((module) => module.TaskDetailModal),
);
export const DeferredLightbox = deferredView(() =>
  import("../components/viewer/Lightbox").then((module) => module.Lightbox),
);
export const DeferredSettingsPanel = deferredView(() =>
  import("../components/settings/SettingsPanel").then((module) => module.SettingsPanel),
);
export const DeferredMaskEditor = deferredView(() =>
  import("../components/mask/MaskEditor").then((module) => module.MaskEditor),
);
export const DeferredSizePickerDialog = deferredView<SizePickerDialogProps>(() =>
  import("../components/composer/SizePickerDialog").then((module) => module.SizePickerDialog),
);

const ALL_VIEWS: ReadonlyArray<DeferredView<never>> = [
  DeferredTaskDetailModal,
  DeferredLightbox,
  DeferredSettingsPanel,
  DeferredMaskEditor,
  DeferredSizePickerDialog,
] as ReadonlyArray<DeferredView<never>>;

let viewsPreloaded = false;
const preloadListeners = new Set<() => void>();
let preloading: Promise<void> | null = null;

/** Fetches every deferred view's script (once); the overlays mount when all have come. */
export function preloadDeferredViews(): Promise<void> {
  preloading ??= Promise.all(ALL_VIEWS.map((view) => view.preload())).then(() => {
    viewsPreloaded = true;
    for (const listener of preloadListeners) listener();
  });
  return preloading;
}

function subscribePreload(listener: () => void): () => void {
  preloadListeners.add(listener);
  return () => preloadListeners.delete(listener);
}

/** After the next frame has been painted, when the page is idle (or at most a second later). */
function afterFirstPaint(run: () => void): () => void {
  let idle: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(() => {
      timer = null;
      if (typeof window.requestIdleCallback === "function")
        idle = window.requestIdleCallback(run, { timeout: 1000 });
      else run();
    }, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    if (idle !== null) window.cancelIdleCallback(idle);
  };
}

/** Starts fetching the deferred views once the first screen has painted. */
export function usePreloadAfterFirstPaint(): void {
  useEffect(() => afterFirstPaint(() => void preloadDeferredViews()), []);
}

/**
 * Mounts an overlay once the deferred scripts have come, or at once when the store asks for it earlier
 * (each overlay shows nothing while it is closed, so mounting it later changes nothing on screen).
 */
export function DeferredOverlay({ asked, children }: { asked: boolean; children: ReactNode }) {
  const preloaded = useSyncExternalStore(subscribePreload, () => viewsPreloaded);
  // Once mounted it stays: the overlays keep state across their openings.
  const [mounted, setMounted] = useState(false);
  const shown = mounted || preloaded || asked;
  if (shown && !mounted) setMounted(true);
  return shown ? children : null;
}
