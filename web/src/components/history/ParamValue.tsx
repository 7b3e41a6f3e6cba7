import { resolveParamDisplay } from "../../lib/paramDisplay";
import type { GenerationParams, TaskRecord } from "../../lib/records";
import { ActualValueChip } from "../ui/ActualValueChip";

/** The value of one parameter tag: the reported value alone in a chip when it differs from the request. */
export function ParamValue({ task, paramKey }: { task: TaskRecord; paramKey: keyof GenerationParams }) {
  const display = resolveParamDisplay(task, paramKey, task.actualParams);
  if (display.isMismatch) return <ActualValueChip value={display.displayValue} variant="highlight" />;
  return <span>{display.displayValue}</span>;
}
