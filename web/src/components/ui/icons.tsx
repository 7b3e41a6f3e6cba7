// The inline icons of every view: outline icons share one 24 x 24 stroked frame (`outlineIcon`); a few
// (the star, the spinner) draw their own.
import type { ReactNode, SVGProps } from "react";

export type IconProps = SVGProps<SVGSVGElement>;

/** A 24 x 24 outline icon drawing `paths` in the current colour; props go to the `<svg>` and win over the defaults. */
export function outlineIcon(name: string, paths: ReactNode) {
  function Icon(props: IconProps) {
    return (
      <svg
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth={2}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
        {...props}
      >
        {paths}
      </svg>
    );
  }
  Icon.displayName = name;
  return Icon;
}

export const CopyIcon = outlineIcon(
  "CopyIcon",
  <>
    <rect x="9" y="9" width="12" height="12" rx="2" />
    <path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1" />
  </>,
);

export const TrashIcon = outlineIcon(
  "TrashIcon",
  <>
    <path d="M3 6h18" />
    <path d="M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2" />
    <path d="M19 6l-1 14a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2L5 6" />
    <path d="M10 11v6M14 11v6" />
  </>,
);

export const PlusIcon = outlineIcon("PlusIcon", <path d="M12 5v14M5 12h14" />);

export const CloseIcon = outlineIcon("CloseIcon", <path d="M18 6L6 18M6 6l12 12" />);

export const ChevronDownIcon = outlineIcon("ChevronDownIcon", <path d="M6 9l6 6 6-6" />);

export const DownloadIcon = outlineIcon(
  "DownloadIcon",
  <>
    <path d="M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4" />
    <path d="M7 10l5 5 5-5" />
    <path d="M12 15V3" />
  </>,
);

export const EditIcon = outlineIcon(
  "EditIcon",
  <>
    <path d="M12 20h9" />
    <path d="M16.5 3.5a2.12 2.12 0 0 1 3 3L7 19l-4 1 1-4z" />
  </>,
);

export const CodeIcon = outlineIcon("CodeIcon", <path d="M16 18l6-6-6-6M8 6l-6 6 6 6" />);

export const LinkIcon = outlineIcon(
  "LinkIcon",
  <>
    <path d="M10 13a5 5 0 0 0 7.54.54l3-3a5 5 0 0 0-7.07-7.07l-1.72 1.71" />
    <path d="M14 11a5 5 0 0 0-7.54-.54l-3 3a5 5 0 0 0 7.07 7.07l1.71-1.71" />
  </>,
);

/** The nine shared outline icons. */
export const Icons = {
  Copy: CopyIcon,
  Trash: TrashIcon,
  Plus: PlusIcon,
  Close: CloseIcon,
  ChevronDown: ChevronDownIcon,
  Download: DownloadIcon,
  Edit: EditIcon,
  Code: CodeIcon,
  Link: LinkIcon,
};

// ---- History views (filter bar, task cards, batch bar)

const STAR_PATH =
  "M12 2.5l2.94 5.96 6.56.95-4.75 4.63 1.12 6.54L12 17.5l-5.87 3.08 1.12-6.54L2.5 9.41l6.56-.95z";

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
export const InfoIcon = outlineIcon("InfoIcon", <path d="M12 11v6M12 7h.01" />);

/** The "i" in a circle: a note beside a setting. */
export const CircleInfoIcon = outlineIcon(
  "CircleInfoIcon",
  <>
    <circle cx="12" cy="12" r="10" />
    <path d="M12 16v-4M12 8h.01" />
  </>,
);

/** A struck-through circle: what is dropped will not be taken. */
export const NoEntryIcon = outlineIcon(
  "NoEntryIcon",
  <>
    <circle cx="12" cy="12" r="10" />
    <path d="M4.9 4.9l14.2 14.2" />
  </>,
);

export const LightningIcon = outlineIcon("LightningIcon", <path d="M13 2L3 14h9l-1 8 10-12h-9l1-8z" />);

export const GearIcon = outlineIcon(
  "GearIcon",
  <>
    <path d="M12.22 2h-.44a2 2 0 0 0-2 2v.18a2 2 0 0 1-1 1.73l-.43.25a2 2 0 0 1-2 0l-.15-.08a2 2 0 0 0-2.73.73l-.22.38a2 2 0 0 0 .73 2.73l.15.1a2 2 0 0 1 1 1.72v.51a2 2 0 0 1-1 1.74l-.15.09a2 2 0 0 0-.73 2.73l.22.38a2 2 0 0 0 2.73.73l.15-.08a2 2 0 0 1 2 0l.43.25a2 2 0 0 1 1 1.73V20a2 2 0 0 0 2 2h.44a2 2 0 0 0 2-2v-.18a2 2 0 0 1 1-1.73l.43-.25a2 2 0 0 1 2 0l.15.08a2 2 0 0 0 2.73-.73l.22-.39a2 2 0 0 0-.73-2.73l-.15-.08a2 2 0 0 1-1-1.74v-.5a2 2 0 0 1 1-1.74l.15-.09a2 2 0 0 0 .73-2.73l-.22-.38a2 2 0 0 0-2.73-.73l-.15.08a2 2 0 0 1-2 0l-.43-.25a2 2 0 0 1-1-1.73V4a2 2 0 0 0-2-2z" />
    <circle cx="12" cy="12" r="3" />
  </>,
);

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
    <svg
      viewBox="0 0 24 24"
      fill="none"
      aria-hidden="true"
      {...props}
      className={`animate-spin ${props.className ?? ""}`}
    >
      <circle cx="12" cy="12" r="9" stroke="currentColor" strokeWidth={3} className="opacity-25" />
      <path d="M21 12a9 9 0 0 0-9-9" stroke="currentColor" strokeWidth={3} strokeLinecap="round" />
    </svg>
  );
}

// ---- Picture viewers and the mask editor

export const ChevronLeftIcon = outlineIcon("ChevronLeftIcon", <path d="M15 18l-6-6 6-6" />);
export const ChevronRightIcon = outlineIcon("ChevronRightIcon", <path d="M9 18l6-6-6-6" />);
export const BrushIcon = outlineIcon(
  "BrushIcon",
  <>
    <path d="M9.06 11.9l8.07-8.06a2.85 2.85 0 1 1 4.03 4.03l-8.06 8.08" />
    <path d="M7.07 14.94c-1.66 0-3 1.35-3 3.02 0 1.33-2.5 1.52-2 2.02 1.08 1.1 2.49 2.02 4 2.02 2.2 0 4-1.8 4-4.04a3.01 3.01 0 0 0-3-3.02z" />
  </>,
);
export const EraserIcon = outlineIcon(
  "EraserIcon",
  <>
    <path d="M7 21l-4.3-4.3a1 1 0 0 1 0-1.4l10-10a1 1 0 0 1 1.4 0l5.6 5.6a1 1 0 0 1 0 1.4L13 19" />
    <path d="M22 21H7" />
    <path d="M5 11l9 9" />
  </>,
);
export const UndoIcon = outlineIcon(
  "UndoIcon",
  <>
    <path d="M9 14L4 9l5-5" />
    <path d="M4 9h10.5a5.5 5.5 0 0 1 0 11H11" />
  </>,
);
export const RedoIcon = outlineIcon(
  "RedoIcon",
  <>
    <path d="M15 14l5-5-5-5" />
    <path d="M20 9H9.5a5.5 5.5 0 0 0 0 11H13" />
  </>,
);
export const HelpIcon = outlineIcon(
  "HelpIcon",
  <>
    <circle cx="12" cy="12" r="10" />
    <path d="M9.09 9a3 3 0 0 1 5.83 1c0 2-3 3-3 3" />
    <path d="M12 17h.01" />
  </>,
);
export const ResetViewIcon = outlineIcon(
  "ResetViewIcon",
  <>
    <path d="M3 7V5a2 2 0 0 1 2-2h2M17 3h2a2 2 0 0 1 2 2v2M21 17v2a2 2 0 0 1-2 2h-2M7 21H5a2 2 0 0 1-2-2v-2" />
    <rect x="8" y="8" width="8" height="8" rx="1" />
  </>,
);
