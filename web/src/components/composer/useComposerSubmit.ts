import { submitTask } from "../../engine/taskEngine";
import { submitButtonHint, submitButtonTitle } from "../../lib/composerModel";
import { useAppStore } from "../../store/appStore";

export interface SubmitInputs {
  configured: boolean;
  running: boolean;
  canSubmit: boolean;
  referenceCount: number;
  referenceLimit: number;
  hasMask: boolean;
}

/**
 * What the submit button does and says: without a configured profile it opens the settings; while a task
 * runs, or when the prompt and references cannot be sent, it is disabled.
 */
export function useComposerSubmit(inputs: SubmitInputs) {
  const setShowSettings = useAppStore((state) => state.setShowSettings);
  const { configured, running, canSubmit } = inputs;
  const submit = () => {
    if (configured) void submitTask();
    else setShowSettings(true);
  };
  return {
    submit,
    disabled: running || (configured && !canSubmit),
    title: submitButtonTitle(inputs),
    hint: submitButtonHint(inputs),
  };
}

export type ComposerSubmit = ReturnType<typeof useComposerSubmit>;
