import { GearIcon } from "../components/ui/icons";
import { TooltipBubble } from "../components/ui/TooltipBubble";
import { useTooltip } from "../hooks/useTooltip";
import { useAppStore } from "../store/appStore";
import { UpdateCheck } from "./UpdateCheck";
import { REPOSITORY_URL } from "../lib/version";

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
            <GearIcon className="h-5 w-5" />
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
