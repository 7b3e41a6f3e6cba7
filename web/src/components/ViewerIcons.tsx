// Inline icons of the picture viewers and the mask editor, drawn like the shared `Icons`.
import { outlineIcon } from "./Icons";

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
