import type { InputHTMLAttributes } from "react";

export interface CheckboxProps extends Omit<
  InputHTMLAttributes<HTMLInputElement>,
  "onChange" | "type" | "checked"
> {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label?: string;
  tone?: "primary" | "danger";
  className?: string;
}

const TONE = {
  primary:
    "border-gray-300 checked:border-blue-500 checked:bg-blue-500 focus-visible:ring-blue-500/20 dark:border-gray-600",
  danger:
    "border-red-200 checked:border-red-500 checked:bg-red-500 focus-visible:ring-red-500/20 dark:border-red-500/40",
};

/** A labelled checkbox drawn without the system's look; `onChange` gets the new checked state. */
export function Checkbox({
  checked,
  onChange,
  label,
  tone = "primary",
  className = "",
  ...inputProps
}: CheckboxProps) {
  return (
    <label className={`group inline-flex cursor-pointer items-center gap-2 ${className}`}>
      <span className="relative inline-flex h-4 w-4 shrink-0">
        <input
          {...inputProps}
          type="checkbox"
          checked={checked}
          onChange={(event) => onChange(event.target.checked)}
          className={`peer h-4 w-4 cursor-pointer appearance-none rounded-[4px] border bg-white transition-colors focus:outline-none focus-visible:ring-2 focus-visible:ring-offset-1 dark:bg-gray-900 ${TONE[tone]}`}
        />
        <svg
          viewBox="0 0 24 24"
          fill="none"
          stroke="white"
          strokeWidth={3}
          strokeLinecap="round"
          strokeLinejoin="round"
          aria-hidden="true"
          className="pointer-events-none absolute inset-0 m-auto hidden h-3 w-3 peer-checked:block"
        >
          <path d="M5 12l5 5L20 7" />
        </svg>
      </span>
      {label && (
        <span className="text-[13px] font-medium text-gray-600 transition-colors group-hover:text-gray-900 dark:text-gray-400 dark:group-hover:text-gray-100">
          {label}
        </span>
      )}
    </label>
  );
}
