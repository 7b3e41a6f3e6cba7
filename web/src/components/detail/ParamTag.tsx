import { resolveParamDisplay, type ActualParams } from "../../lib/paramDisplay";
import type { TaskRecord } from "../../lib/records";
import { ActualValueChip } from "../ui/ActualValueChip";

export interface ParamTagProps {
  task: Pick<TaskRecord, "params" | "actualParams">;
  paramKey: string;
  /** Compared instead of the task's own `actualParams` when given. */
  actualParams?: ActualParams | null;
}

/** A requested parameter, with the reported value beside it when the two differ. */
export function ParamTag({ task, paramKey, actualParams }: ParamTagProps) {
  const display = resolveParamDisplay(task, paramKey, actualParams);
  if (!display.isMismatch && !display.isAutoResolved) return <span>{display.displayValue}</span>;
  return (
    <span className="inline-flex items-center gap-1">
      <span>{display.requestedValue}</span>
      <span className="text-gray-300 dark:text-gray-600">|</span>
      <ActualValueChip value={display.displayValue} variant={display.isMismatch ? "highlight" : "normal"} />
    </span>
  );
}
