import type { TaskRecord } from "../../lib/records";
import { ImageIcon, RefreshIcon, SpinnerIcon, WarningIcon } from "../ui/icons";
import type { CardPicture } from "./useCardPicture";

// A card that leaves the document lets go of its picture at once: an <img> taken out of the document keeps
// its decoded picture until the script heap collects the element, which a long scroll outpaces.
function releaseWhenGone(element: HTMLImageElement | null) {
  if (!element) return;
  return () => element.removeAttribute("src");
}

/** What a card's picture pane shows: the task's status while it runs or failed, else its first output. */
export function PictureOrStatus({ task, picture }: { task: TaskRecord; picture: CardPicture }) {
  const firstOutput = task.outputImages[0] ?? null;
  const outputCount = task.outputImages.length;
  const { url: image, shown: imageShown } = picture;
  const centred = "flex h-full w-full flex-col items-center justify-center gap-1.5 text-xs";
  if (task.status === "running")
    return (
      <div className={`${centred} text-blue-500`}>
        <SpinnerIcon className="h-6 w-6" />
        <span>生成中...</span>
      </div>
    );
  if (task.status === "error" && task.falRecoverable === true)
    return (
      <div className={`${centred} text-yellow-500`}>
        <RefreshIcon className="h-6 w-6" />
        <span>重连中</span>
      </div>
    );
  if (task.status === "error")
    return (
      <div className={`${centred} text-red-500`}>
        <WarningIcon className="h-6 w-6" />
        <span>失败</span>
      </div>
    );
  const placeholder = (
    <div className={`${centred} text-gray-300 dark:text-gray-600`}>
      <ImageIcon data-image-placeholder className="h-8 w-8" />
    </div>
  );
  if (task.status === "done" && image !== "" && firstOutput)
    return (
      <>
        {/* Decoded off the page thread; hidden behind the placeholder until it is ready. */}
        <img
          ref={releaseWhenGone}
          src={image}
          alt=""
          decoding="async"
          draggable={false}
          onLoad={picture.onLoad}
          onError={picture.onError}
          {...(imageShown
            ? { "data-image-id": firstOutput, className: "saveable-image h-full w-full object-cover" }
            : {
                "data-image-loading": "",
                className: "absolute inset-0 h-full w-full object-cover opacity-0",
              })}
        />
        {!imageShown && placeholder}
        {imageShown && outputCount > 1 && (
          <span
            data-output-count
            className="absolute bottom-1.5 right-1.5 rounded bg-black/60 px-1.5 text-[11px] text-white"
          >
            {outputCount}
          </span>
        )}
      </>
    );
  return placeholder;
}
