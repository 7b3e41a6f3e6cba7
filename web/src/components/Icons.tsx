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
