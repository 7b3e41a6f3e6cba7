import { useEffect, useState } from "react";
import { renderMaskPreview } from "../../lib/canvasImage";
import { getCachedFullImage, loadFullImage } from "../../store/imageCache";
import type { TaskRecord } from "../../lib/records";

interface LoadedOutput {
  id: string;
  dataUrl: string;
}

function referenceIds(task: TaskRecord): string[] {
  return [...new Set([...task.inputImageIds, ...(task.maskImageId ? [task.maskImageId] : [])])];
}

/** The pictures cached for `ids` now; pictures already shown for one of them stay while a changed record reloads. */
function knownReferences(ids: string[], previous: Record<string, string>): Record<string, string> {
  const next: Record<string, string> = {};
  for (const id of ids) {
    const cached = getCachedFullImage(id);
    if (cached !== null) next[id] = cached;
    else if (previous[id] !== undefined) next[id] = previous[id];
  }
  return next;
}

/** The reference pictures of a record (and its mask), by image id, reloaded whenever the record changes. */
export function useReferencePictures(task: TaskRecord): Record<string, string> {
  const [references, setReferences] = useState<Record<string, string>>(() =>
    knownReferences(referenceIds(task), {}),
  );
  const [seenTask, setSeenTask] = useState(task);
  if (seenTask !== task) {
    setSeenTask(task);
    setReferences(knownReferences(referenceIds(task), references));
  }
  useEffect(() => {
    let current = true;
    for (const id of referenceIds(task)) {
      if (getCachedFullImage(id) !== null) continue;
      loadFullImage(id).then(
        (dataUrl) => {
          if (current && dataUrl) setReferences((previous) => ({ ...previous, [id]: dataUrl }));
        },
        () => undefined,
      );
    }
    return () => {
      current = false;
    };
  }, [task]);
  return references;
}

function cachedOutput(id: string): LoadedOutput | null {
  const cached = id ? getCachedFullImage(id) : null;
  return cached === null ? null : { id, dataUrl: cached };
}

/** The full picture of the output shown, or null while it loads or when it cannot be read. */
export function useOutputPicture(shownOutputId: string): LoadedOutput | null {
  const [output, setOutput] = useState(() => cachedOutput(shownOutputId));
  const [seenId, setSeenId] = useState(shownOutputId);
  if (seenId !== shownOutputId) {
    setSeenId(shownOutputId);
    setOutput(cachedOutput(shownOutputId));
  }
  useEffect(() => {
    if (!shownOutputId || getCachedFullImage(shownOutputId) !== null) return;
    let current = true;
    loadFullImage(shownOutputId).then(
      (dataUrl) => {
        if (current) setOutput(dataUrl ? { id: shownOutputId, dataUrl } : null);
      },
      () => {
        if (current) setOutput(null);
      },
    );
    return () => {
      current = false;
    };
  }, [shownOutputId]);
  return output && output.id === shownOutputId ? output : null;
}

/** The mask drawn over its target, or "" while either picture is missing or the drawing is not done. */
export function useMaskPreviewOf(maskTargetUrl: string, maskUrl: string): string {
  const [preview, setPreview] = useState("");
  const [seen, setSeen] = useState({ maskTargetUrl, maskUrl });
  if (seen.maskTargetUrl !== maskTargetUrl || seen.maskUrl !== maskUrl) {
    setSeen({ maskTargetUrl, maskUrl });
    setPreview("");
  }
  useEffect(() => {
    if (!maskTargetUrl || !maskUrl) return;
    let current = true;
    renderMaskPreview(maskTargetUrl, maskUrl).then(
      (drawn) => {
        if (current) setPreview(drawn);
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [maskTargetUrl, maskUrl]);
  return preview;
}

export const LIVE_TICK_MS = 1000;

/** The time now, ticking every second while `live`; taken afresh when a record turns live. */
export function useLiveClock(live: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!live) return;
    // Reading the clock is impure, so it cannot happen while rendering; the effect is where it is read.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), LIVE_TICK_MS);
    return () => clearInterval(timer);
  }, [live]);
  return now;
}
