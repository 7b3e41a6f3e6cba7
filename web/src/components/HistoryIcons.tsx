// Inline icons of the history views (filter bar, task cards, batch bar), drawn like the shared `Icons`.
import { outlineIcon, type IconProps } from "./Icons";

const STAR_PATH = "M12 2.5l2.94 5.96 6.56.95-4.75 4.63 1.12 6.54L12 17.5l-5.87 3.08 1.12-6.54L2.5 9.41l6.56-.95z";

/** A star; `filled` fills it with the current colour. */
export function StarIcon({ filled = false, ...props }: IconProps & { filled?: boolean }) {
  return (
    <svg
      viewBox="0 0 24 24"
      fill={filled ? "currentColor" : "none"}
      stroke="currentColor"
      strokeWidth={2}
      strokeLinejoin="round"
      aria-hidden="true"
      data-filled={filled ? "true" : "false"}
      {...props}
    >
      <path d={STAR_PATH} />
    </svg>
  );
}

export const SearchIcon = outlineIcon(
  "SearchIcon",
  <>
    <circle cx="11" cy="11" r="7" />
    <path d="M21 21l-4.35-4.35" />
  </>,
);

export const ImageIcon = outlineIcon(
  "ImageIcon",
  <>
    <rect x="3" y="3" width="18" height="18" rx="2" />
    <circle cx="8.5" cy="8.5" r="1.5" />
    <path d="M21 15l-5-5L5 21" />
  </>,
);

export const ClockIcon = outlineIcon(
  "ClockIcon",
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 7v5l3 2" />
  </>,
);

export const RefreshIcon = outlineIcon(
  "RefreshIcon",
  <>
    <path d="M21 12a9 9 0 0 1-15.36 6.36L3 16" />
    <path d="M3 12a9 9 0 0 1 15.36-6.36L21 8" />
    <path d="M21 3v5h-5M3 21v-5h5" />
  </>,
);

export const WarningIcon = outlineIcon(
  "WarningIcon",
  <>
    <path d="M10.29 3.86L1.82 18a2 2 0 0 0 1.71 3h16.94a2 2 0 0 0 1.71-3L13.71 3.86a2 2 0 0 0-3.42 0z" />
    <path d="M12 9v4M12 17h.01" />
  </>,
);

export const SparkleIcon = outlineIcon(
  "SparkleIcon",
  <path d="M12 3l1.9 5.1L19 10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9zM19 15l.8 2.2L22 18l-2.2.8L19 21l-.8-2.2L16 18l2.2-.8z" />,
);

export const CheckIcon = outlineIcon("CheckIcon", <path d="M5 12l5 5L20 7" />);

export const ReuseIcon = outlineIcon(
  "ReuseIcon",
  <>
    <path d="M17 1l4 4-4 4" />
    <path d="M3 11V9a4 4 0 0 1 4-4h14" />
    <path d="M7 23l-4-4 4-4" />
    <path d="M21 13v2a4 4 0 0 1-4 4H3" />
  </>,
);

export const ImagePlusIcon = outlineIcon(
  "ImagePlusIcon",
  <>
    <path d="M21 12v7a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h7" />
    <path d="M16 5h6M19 2v6" />
    <path d="M21 15l-5-5L5 21" />
  </>,
);

export const SquareCheckIcon = outlineIcon(
  "SquareCheckIcon",
  <>
    <rect x="3" y="3" width="18" height="18" rx="3" />
    <path d="M8 12l3 3 5-6" />
  </>,
);

export const SquareDashedIcon = outlineIcon(
  "SquareDashedIcon",
  <rect x="3" y="3" width="18" height="18" rx="3" strokeDasharray="3 3" />,
);

/** A turning ring, for work in progress. */
export function SpinnerIcon(props: IconProps) {
  return (
    <svg viewBox="0 0 24 24" fill="none" aria-hidden="true" {...props} className={`animate-spin ${props.className ?? ""}`}>
      <circle cx="12" cy="12" r="9" stroke="currentColor" strokeWidth={3} className="opacity-25" />
      <path d="M21 12a9 9 0 0 0-9-9" stroke="currentColor" strokeWidth={3} strokeLinecap="round" />
    </svg>
  );
}
