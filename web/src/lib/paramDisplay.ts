// How a requested generation parameter compares with the value the generation service reported.
import type { TaskParams, TaskRecord } from "./records";

export interface ParamDisplay {
  /** The actual value's text when there is one, else the requested value's. */
  displayValue: string;
  /** An actual value differs from a request that was not "auto". */
  isMismatch: boolean;
  requestedValue: string;
  /** The request was "auto" and the service reported something else. */
  isAutoResolved: boolean;
}

export type ActualParams = TaskParams;

function text(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

/** Compares the task's requested `key` with the given actual parameters, or the task's own `actualParams`. */
export function resolveParamDisplay(
  task: Pick<TaskRecord, "params" | "actualParams">,
  key: string,
  actualParams?: ActualParams | null,
): ParamDisplay {
  const requested = task.params[key];
  const actual = (actualParams ?? task.actualParams)?.[key];
  const requestedValue = text(requested);
  if (actual === null || actual === undefined) {
    return { displayValue: requestedValue, isMismatch: false, requestedValue, isAutoResolved: false };
  }
  const actualValue = text(actual);
  const differs = actualValue !== requestedValue;
  const auto = requestedValue === "auto";
  return {
    displayValue: actualValue,
    isMismatch: differs && !auto,
    requestedValue,
    isAutoResolved: differs && auto,
  };
}
