import { useEffect, useState } from "react";
import {
  cachedCardImage,
  requestCardImage,
  subscribeCardImage,
  type CardImage,
} from "../../store/imageCache";

export interface CardPicture {
  /** The URL the card's <img> loads; empty when there is nothing to load. */
  url: string;
  /** Whether the web view has the picture decoded; until then the placeholder shows. */
  shown: boolean;
  width: number | undefined;
  height: number | undefined;
  /** The web view decoded the picture. */
  onLoad: () => void;
  /** The web view could not decode the picture: the placeholder comes back. */
  onError: () => void;
}

/** The first output's card image, as far as the card has it; `key` is the output list it belongs to. */
interface PictureState {
  key: string;
  entry: CardImage | null;
  shown: boolean;
  broken: boolean;
}

function freshState(key: string, firstOutput: string | null): PictureState {
  return { key, entry: firstOutput ? cachedCardImage(firstOutput) : null, shown: false, broken: false };
}

/** `last`, or a fresh start when it was kept for earlier outputs: every change starts from the current ones. */
function currentState(last: PictureState, key: string, firstOutput: string | null): PictureState {
  return last.key === key ? last : freshState(key, firstOutput);
}

/** The picture could not be read or decoded: the placeholder shows. */
function brokenState(last: PictureState, key: string, firstOutput: string | null): PictureState {
  return { ...currentState(last, key, firstOutput), broken: true, shown: false };
}

function sameCardImage(a: CardImage | null, b: CardImage): boolean {
  return a !== null && a.url === b.url && a.width === b.width && a.height === b.height;
}

/**
 * The picture of a card showing `outputs`: the first output's preview, asked for through the card-image cache
 * while the card is in the document. New outputs start from what the cache already holds, in the very render
 * that brings them rather than a frame later.
 */
export function useCardPicture(outputs: readonly string[]): CardPicture {
  const outputsKey = JSON.stringify(outputs);
  const firstOutput = outputs[0] ?? null;
  const [state, setState] = useState(() => freshState(outputsKey, firstOutput));
  const picture = currentState(state, outputsKey, firstOutput);

  useEffect(() => {
    if (!firstOutput) return;
    let live = true;
    const apply = (entry: CardImage) => {
      if (!live) return;
      setState((last) => {
        const same = last.key === outputsKey;
        if (same && !last.broken && sameCardImage(last.entry, entry)) return last;
        // A new URL for the same outputs (the host's preview taking over) keeps the picture shown.
        return { key: outputsKey, entry, shown: same && last.shown, broken: false };
      });
    };
    const unsubscribe = subscribeCardImage(firstOutput, apply);
    requestCardImage(firstOutput).then(
      (entry) => {
        if (entry) apply(entry);
      },
      () => {
        if (!live) return;
        setState((last) => brokenState(last, outputsKey, firstOutput));
      },
    );
    return () => {
      live = false;
      unsubscribe();
    };
    // The output list, not its array identity, decides when to fetch again (the first output follows from it).
  }, [outputsKey, firstOutput]);

  const url = picture.entry && !picture.broken ? picture.entry.url : "";
  return {
    url,
    shown: url !== "" && picture.shown,
    width: picture.entry?.width,
    height: picture.entry?.height,
    onLoad: () =>
      setState((last) => {
        const now = currentState(last, outputsKey, firstOutput);
        return now.shown ? now : { ...now, shown: true };
      }),
    onError: () => setState((last) => brokenState(last, outputsKey, firstOutput)),
  };
}
