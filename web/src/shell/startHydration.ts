import { hydrateStore } from "../engine/hydrate";

/** Starts the task engine's start-up hydration without waiting for it. */
export function startHydration(): void {
  // A failure of the hydration is the engine's to report; it is not caught here.
  void hydrateStore();
}
