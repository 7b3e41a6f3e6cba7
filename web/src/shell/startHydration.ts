// The start-up hydration lives in the task engine. Until that module exists the page starts without
// it: the glob below resolves to nothing instead of failing the build, and is bundled eagerly so that
// it adds no script of its own.
type HydrateModule = { hydrateStore?: () => Promise<unknown> | unknown };

const engine = import.meta.glob<HydrateModule>("../engine/hydrate.ts", { eager: true });

/** Starts the task engine's start-up hydration without waiting for it. */
export function startHydration(): void {
  const hydrateStore = Object.values(engine)[0]?.hydrateStore;
  if (typeof hydrateStore !== "function") {
    console.warn("start-up hydration is not available in this build");
    return;
  }
  // A failure of the hydration is the engine's to report; it is not caught here.
  void hydrateStore();
}
