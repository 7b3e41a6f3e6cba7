import { ClockIcon } from "../ui/icons";

/** The elapsed-time badge over a task's picture. */
export function ClockBadge({ text }: { text: string }) {
  return (
    <span
      data-clock-badge
      className="inline-flex items-center gap-1 rounded-md bg-black/60 px-1.5 py-0.5 font-mono text-[11px] text-white"
    >
      <ClockIcon className="h-3 w-3" />
      {text}
    </span>
  );
}
