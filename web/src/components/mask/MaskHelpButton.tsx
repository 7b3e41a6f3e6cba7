import { useEffect, useRef, useState } from "react";
import { HelpIcon } from "../ui/icons";
import { MaskEditorTexts } from "./maskEditorSession";

const HELP_TOUCH_HOLD_MS = 450;

/** The help mark beside the title: its note shows on hover, on a click, and after a 450 ms touch. */
export function MaskHelpButton() {
  const [shown, setShown] = useState(false);
  const holdTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancelHold = () => {
    if (holdTimer.current !== null) clearTimeout(holdTimer.current);
    holdTimer.current = null;
  };
  useEffect(() => cancelHold, []);

  return (
    <div className="relative">
      <button
        type="button"
        aria-label="遮罩编辑说明"
        title="遮罩编辑说明"
        className="rounded-full p-1 text-gray-400 hover:text-gray-600"
        onClick={() => setShown(true)}
        onMouseEnter={() => setShown(true)}
        onMouseLeave={() => setShown(false)}
        onTouchStart={() => {
          cancelHold();
          holdTimer.current = setTimeout(() => {
            holdTimer.current = null;
            setShown(true);
          }, HELP_TOUCH_HOLD_MS);
        }}
        onTouchEnd={cancelHold}
        onTouchCancel={() => {
          cancelHold();
          setShown(false);
        }}
      >
        <HelpIcon className="h-4 w-4" />
      </button>
      {shown && (
        <div
          role="note"
          className="absolute left-0 top-full z-10 mt-1 w-64 rounded-lg bg-gray-800 px-3 py-2 text-xs text-white shadow-lg"
        >
          {MaskEditorTexts.help}
        </div>
      )}
    </div>
  );
}
