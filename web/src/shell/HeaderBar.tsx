import { TooltipBubble } from "../components/ui/TooltipBubble";
import { useTooltip } from "../hooks/useTooltip";
import { useAppStore } from "../store/appStore";
import { UpdateCheck } from "./UpdateCheck";
import { REPOSITORY_URL } from "../lib/version";

function GearIcon() {
  return (
    <svg
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      className="h-5 w-5"
      aria-hidden="true"
    >
      <path d="M12.22 2h-.44a2 2 0 0 0-2 2v.18a2 2 0 0 1-1 1.73l-.43.25a2 2 0 0 1-2 0l-.15-.08a2 2 0 0 0-2.73.73l-.22.38a2 2 0 0 0 .73 2.73l.15.1a2 2 0 0 1 1 1.72v.51a2 2 0 0 1-1 1.74l-.15.09a2 2 0 0 0-.73 2.73l.22.38a2 2 0 0 0 2.73.73l.15-.08a2 2 0 0 1 2 0l.43.25a2 2 0 0 1 1 1.73V20a2 2 0 0 0 2 2h.44a2 2 0 0 0 2-2v-.18a2 2 0 0 1 1-1.73l.43-.25a2 2 0 0 1 2 0l.15.08a2 2 0 0 0 2.73-.73l.22-.39a2 2 0 0 0-.73-2.73l-.15-.08a2 2 0 0 1-1-1.74v-.5a2 2 0 0 1 1-1.74l.15-.09a2 2 0 0 0 .73-2.73l-.22-.38a2 2 0 0 0-2.73-.73l-.15.08a2 2 0 0 1-2 0l-.43-.25a2 2 0 0 1-1-1.73V4a2 2 0 0 0-2-2z" />
      <circle cx="12" cy="12" r="3" />
    </svg>
  );
}

/** The fixed top bar: the product title with the update badge, and the settings button. */
export function HeaderBar() {
  const setShowSettings = useAppStore((state) => state.setShowSettings);
  const settingsTooltip = useTooltip();
  return (
    <>
      <header
        data-no-drag-select
        className="safe-area-top fixed inset-x-0 top-0 z-40 border-b border-gray-200/80 bg-white/80 backdrop-blur-xl dark:border-gray-800/80 dark:bg-gray-950/80"
      >
        <div className="safe-area-x safe-header-inner mx-auto flex max-w-7xl items-center justify-between">
          <h1 className="relative text-[17px] font-bold tracking-tight text-gray-900 sm:text-[18px] dark:text-gray-100">
            <a href={REPOSITORY_URL} target="_blank" rel="noopener noreferrer">
              Vardelle
            </a>
            <UpdateCheck />
          </h1>
          <button
            type="button"
            aria-label="设置"
            className="relative flex h-9 w-9 items-center justify-center rounded-xl text-gray-600 transition-colors hover:bg-gray-100 hover:text-gray-900 dark:text-gray-400 dark:hover:bg-gray-800 dark:hover:text-gray-100"
            {...settingsTooltip.handlers}
            onClick={() => {
              settingsTooltip.handlers.onClick();
              setShowSettings(true);
            }}
          >
            <GearIcon />
            <TooltipBubble visible={settingsTooltip.visible} content="设置" className="whitespace-nowrap" />
          </button>
        </div>
      </header>
      <div aria-hidden="true" className="safe-area-top">
        <div className="safe-header-inner" />
      </div>
    </>
  );
}
