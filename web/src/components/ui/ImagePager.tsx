// The previous and next buttons over a picture and its "n / count" counter, shared by the lightbox and
// the detail view; each has its own look and marks.
import { ChevronLeftIcon, ChevronRightIcon } from "./icons";

const LOOKS = {
  viewer: {
    button: { "data-lightbox-nav": true },
    left: "absolute left-4 top-1/2 -translate-y-1/2 rounded-full bg-white/15 p-3 text-white hover:bg-white/25",
    right:
      "absolute right-4 top-1/2 -translate-y-1/2 rounded-full bg-white/15 p-3 text-white hover:bg-white/25",
    icon: "h-6 w-6",
    counter: { "data-lightbox-counter": true },
    counterClass:
      "pointer-events-none absolute bottom-6 left-1/2 -translate-x-1/2 rounded-full bg-black/60 px-3 py-1 text-sm text-white",
    // The lightbox closes on a click of its backdrop: the buttons keep their clicks.
    keepClick: true,
  },
  detail: {
    button: {},
    left: "absolute left-3 top-1/2 -translate-y-1/2 rounded-full bg-black/50 p-2 text-white hover:bg-black/70",
    right:
      "absolute right-3 top-1/2 -translate-y-1/2 rounded-full bg-black/50 p-2 text-white hover:bg-black/70",
    icon: "h-5 w-5",
    counter: { "data-output-counter": true },
    counterClass:
      "absolute bottom-3 left-1/2 -translate-x-1/2 rounded-full bg-black/60 px-2.5 py-0.5 text-xs text-white",
    keepClick: false,
  },
} as const;

export interface ImagePagerProps {
  /** The shown picture's place in the list, from 0. */
  position: number;
  count: number;
  /** Called with -1 for the previous picture and 1 for the next. */
  onStep: (delta: number) => void;
  look: keyof typeof LOOKS;
}

export function ImagePager({ position, count, onStep, look }: ImagePagerProps) {
  const style = LOOKS[look];
  const step = (event: { stopPropagation: () => void }, delta: number) => {
    if (style.keepClick) event.stopPropagation();
    onStep(delta);
  };
  return (
    <>
      <button
        type="button"
        {...style.button}
        aria-label="上一张"
        className={style.left}
        onClick={(event) => step(event, -1)}
      >
        <ChevronLeftIcon className={style.icon} />
      </button>
      <button
        type="button"
        {...style.button}
        aria-label="下一张"
        className={style.right}
        onClick={(event) => step(event, 1)}
      >
        <ChevronRightIcon className={style.icon} />
      </button>
      <div {...style.counter} className={style.counterClass}>
        {position + 1} / {count}
      </div>
    </>
  );
}
