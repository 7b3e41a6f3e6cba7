import { useEffect, useState } from "react";
import { isAdbQualityTier, type SettingsRecord } from "../../lib/records";
import { changedParams, normalizeParams } from "../../lib/sizeRules";
import { useAppStore } from "../../store/appStore";

export const NARROW_WIDTH = 640;

function isNarrow(): boolean {
  return window.innerWidth < NARROW_WIDTH;
}

/** Whether the window is narrower than the wide layout needs, followed on every resize. */
export function useNarrowLayout(): boolean {
  const [narrow, setNarrow] = useState(isNarrow);
  useEffect(() => {
    const onResize = () => setNarrow(isNarrow());
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return narrow;
}

/**
 * Parameter upkeep: what breaks the rules of the effective profile (or of having references) is corrected
 * in the store right after it was written there; an adb profile knows only three qualities.
 */
export function useParamUpkeep(
  effectiveSettings: SettingsRecord,
  referenceCount: number,
  isAdb: boolean,
): void {
  const params = useAppStore((state) => state.params);
  const setParams = useAppStore((state) => state.setParams);
  useEffect(() => {
    const current = useAppStore.getState().params;
    const changes = changedParams(current, normalizeParams(current, effectiveSettings, referenceCount > 0));
    if (Object.keys(changes).length > 0) setParams(changes);
  }, [params, referenceCount, effectiveSettings, setParams]);
  useEffect(() => {
    if (isAdb && !isAdbQualityTier(params.quality)) setParams({ quality: "medium" });
  }, [isAdb, params.quality, setParams]);
}
