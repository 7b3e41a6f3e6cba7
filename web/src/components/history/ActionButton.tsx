import type { ReactNode } from "react";

// The two rows of icon buttons: a card's action row (square, grey until hovered) and the batch action
// bar over the composer (round, coloured by the caller).
const LOOKS = {
  card: "flex h-7 w-7 items-center justify-center rounded-md text-gray-500 hover:bg-gray-100 hover:text-gray-700 disabled:cursor-not-allowed disabled:opacity-40 disabled:hover:bg-transparent dark:text-gray-400 dark:hover:bg-gray-800 dark:hover:text-gray-200",
  bar: "flex h-8 w-8 items-center justify-center rounded-full hover:bg-gray-100 dark:hover:bg-gray-700",
} as const;

/** One icon button of a card's action row or of the batch action bar; its title is also its accessible name. */
export function ActionButton({
  title,
  onClick,
  disabled = false,
  look = "card",
  className = "",
  children,
}: {
  title: string;
  onClick: () => void;
  disabled?: boolean;
  look?: keyof typeof LOOKS;
  className?: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      disabled={disabled}
      onClick={onClick}
      className={`${LOOKS[look]} ${className}`}
    >
      {children}
    </button>
  );
}
